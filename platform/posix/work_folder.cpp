// The work folder's check and descriptor. The check runs once, at the first file of the folder:
// the folder must be a real folder (not a link), owned by the user, and writable by no one else;
// one that others may read or enter (left so by an older build, or made so by hand) is made
// private before any file in it is used, or refused when that fails. And the lock file that keeps
// a second run out of the folder while a first one writes it.
#include "platform/posix/work_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/bounded_lock.h"
#include "platform/posix/descriptor.h"

namespace platform::posix {
namespace {

// The run's work folder, named by UseWorkFolder; empty when none is named.
std::string workFolder;
// Its descriptor once checked; `checked` with an invalid descriptor means the check failed.
Descriptor workFolderDescriptor;
bool checked = false;
// The checked folder was open to other users until the check made it private. A descriptor that
// another user opened meanwhile keeps its access after the change of mode: every file found in
// the folder may be held open, or locked, by him.
bool wasOpenToOthers = false;
// Why the check failed, for the user; empty when it passed, or failed for a cause that the
// message of the file alone says (no folder of that name, a plain file in its place).
std::string refusal;

// The lock file of the work folder, locked exclusively from LockWorkFolder until the process
// ends. It is the lock file, not the folder itself, that is locked: another user who opened the
// folder while it was open to others keeps that descriptor, and could lock the folder for as long
// as he likes. The lock file is made with mode 0600, so that no one else can ever open it.
Descriptor workFolderLock;
constexpr char kLockName[] = ".lock";
// How often a lock file that was replaced while the run waited for it is opened anew.
constexpr int kLockAttempts = 8;

// The permission bits as chmod writes them: four octal digits ("0755"). By hand: the printf
// family would bring its whole formatter into the stub for this one number.
std::string Octal(mode_t mode) {
  std::string text(4, '0');
  for (int digit = 3; digit >= 0; --digit, mode >>= 3)
    text[digit] = static_cast<char>('0' + (mode & 7));
  return text;
}

Descriptor OpenCheckedFolder(const std::string& path) {
  Descriptor dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir.Valid()) {
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      refusal = "Der Arbeitsordner " + path + " ist ein symbolischer Link";
    }
    return dir;
  }
  if (!MoveAboveStandardStreams(dir) || ::fstat(dir.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    dir.Reset();
  } else if (st.st_uid != ::geteuid()) {
    refusal = "Der Arbeitsordner " + path + " gehört einem anderen Benutzer (UID " +
              std::to_string(st.st_uid) + ")";
    dir.Reset();
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "Der Arbeitsordner " + path + " ist für andere Benutzer beschreibbar (Modus " +
              Octal(st.st_mode) + ")";
    dir.Reset();
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Through the descriptor, so that the folder made private is the one checked.
    wasOpenToOthers = true;
    if (::fchmod(dir.Get(), S_IRWXU) != 0) {
      refusal = "Der Arbeitsordner " + path + " ist für andere Benutzer zugänglich (Modus " +
                Octal(st.st_mode) + ")";
      dir.Reset();
    }
  }
  return dir;
}

}  // namespace

FileLocation LocateFile(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (workFolder.empty() || slash == std::string::npos || path.compare(0, slash, workFolder) != 0 ||
      slash != workFolder.size() || slash + 1 == path.size()) {
    return {AT_FDCWD, path.c_str(), false, true, false};
  }
  if (!checked) {
    workFolderDescriptor = OpenCheckedFolder(workFolder);
    checked = true;
  }
  return {workFolderDescriptor.Get(), path.c_str() + slash + 1, true, workFolderDescriptor.Valid(),
          wasOpenToOthers};
}

bool IsWorkFolder(const std::string& path) {
  return !workFolder.empty() && path == workFolder;
}

}  // namespace platform::posix

namespace platform {

void UseWorkFolder(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  posix::workFolder = folder;
  posix::workFolderDescriptor.Reset();
  posix::checked = false;
  posix::wasOpenToOthers = false;
  posix::refusal.clear();
  posix::workFolderLock.Reset();
}

bool LockWorkFolder(const std::string& path) {
  if (posix::workFolderLock.Valid()) return true;
  std::string lockPath = path;
  while (lockPath.size() > 1 && lockPath.back() == '/') lockPath.pop_back();
  lockPath = lockPath + '/' + posix::kLockName;
  // Checks the folder, and makes it private, first.
  const posix::FileLocation at = posix::LocateFile(lockPath);
  if (!at.inWorkFolder || !at.usable) return false;
  for (int attempt = 0; attempt < posix::kLockAttempts; ++attempt) {
    // Read-only: a flock needs no more, and a file that a narrow umask made 0400 opens too.
    posix::Descriptor fd(::openat(
        at.dir, at.name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
        S_IRUSR | S_IWUSR));
    struct stat st {};
    if (!posix::MoveAboveStandardStreams(fd) || ::fstat(fd.Get(), &st) != 0 ||
        !S_ISREG(st.st_mode)) {
      return false;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      // One that others could open once may be held open by them still: a new one in its place.
      if (::unlinkat(at.dir, at.name, 0) != 0 && errno != ENOENT) return false;
      continue;
    }
    if (posix::LockWithinWait(fd.Get(), LOCK_EX) != 0) return false;
    // The lock counts on the file the name holds, which a run that replaced the file meanwhile
    // has changed.
    struct stat named {};
    if (::fstatat(at.dir, at.name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino) {
      continue;
    }
    posix::workFolderLock = std::move(fd);
    return true;
  }
  return false;
}

std::string DescribeWorkFolderRefusal() {
  return posix::refusal;
}

}  // namespace platform
