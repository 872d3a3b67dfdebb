// Files with the meanings of the Windows calls: share mode 0 through flock, a read-only file for
// every user, handles that are never 0, reads and writes that move every byte they can; and the
// unfinished output that a signal ending the run deletes.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/seams.h"
#include "platform/posix/work_folder.h"
#include "platform/signals/ending_signals.h"

namespace platform {
namespace {

using posix::Descriptor;

// The descriptors handed out by CreateFile and not yet closed: no other descriptor of the
// process can be read, written or closed through this interface.
// A run holds two at most: a plain vector, searched from end to end.
std::vector<int> openHandles;

bool IsOpen(FileHandle file) {
  return file > 0 && std::find(openHandles.begin(), openHandles.end(), file) != openHandles.end();
}

bool HasWriteBit(const struct stat& st) {
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

int LockUntilDone(int fd, int operation) {
  int result;
  do result = ::flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result;
}

// Opens an existing regular file, or creates a new one when `create`; `created` tells which.
// O_NONBLOCK keeps a FIFO from blocking the open; such a file is refused right after.
Descriptor OpenRegular(const posix::FileLocation& at, int flags, bool create, bool& created) {
  const int nofollow = at.inWorkFolder ? O_NOFOLLOW : 0;
  const int atFlags = at.inWorkFolder ? AT_SYMLINK_NOFOLLOW : 0;
  created = false;
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat st {};
    const int checked = ::fstatat(at.dir, at.name, &st, atFlags);
    const int checkError = errno;
    posix::seams::NameChecked(at.dir, at.name);
    errno = checkError;
    if (checked == 0) {
      if (!S_ISREG(st.st_mode)) return Descriptor();  // never open a folder, device or FIFO
      if (create && at.replaceFound) {
        // Unlike Windows, where an existing file is emptied and reused: in a work folder that
        // other users could enter until the run made it private, one of them may still hold the
        // found file open and locked, and would keep that hold through an emptying in place. The
        // name is freed and a new file made under it; his descriptor and his lock stay with the
        // old file. A read-only file stays, as everywhere.
        if (!HasWriteBit(st)) return Descriptor();
        if (::unlinkat(at.dir, at.name, 0) != 0 && errno != ENOENT) return Descriptor();
      } else {
        Descriptor fd(::openat(at.dir, at.name, flags | nofollow));
        if (fd.Valid() || errno != ENOENT || !create) return fd;
      }
    } else if (errno != ENOENT || !create) {
      return Descriptor();
    }
    Descriptor fd(::openat(at.dir, at.name, flags | nofollow | O_CREAT | O_EXCL, 0666));
    if (fd.Valid()) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return fd;
    // Someone made the file between the two calls: open it as an existing one, or in a folder
    // whose files are replaced, free the name again.
  }
  return Descriptor();
}

// Removes the file that a CreateFile has just created when the call fails after all, so that a
// failed create leaves nothing behind; the name goes only while it still holds that very file.
class NewFileRemoval {
 public:
  explicit NewFileRemoval(const posix::FileLocation& at) : at_(at) {}
  NewFileRemoval(const NewFileRemoval&) = delete;
  NewFileRemoval& operator=(const NewFileRemoval&) = delete;
  ~NewFileRemoval() {
    struct stat st {};
    if (armed_ && ::fstatat(at_.dir, at_.name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == device_ && st.st_ino == inode_) {
      ::unlinkat(at_.dir, at_.name, 0);
    }
  }
  // The file just created, open as `fd`.
  void Arm(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    armed_ = true;
  }
  void Disarm() { armed_ = false; }

 private:
  const posix::FileLocation& at_;
  bool armed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// The ending signals, held by a CreateFile that empties or creates a file from before it touches
// the file until the caller's next call of this layer (signals::HoldEndingSignals): a
// DeleteOnInterruption arms the deletion of that very file first, so that a signal which came
// meanwhile deletes it rather than leave it cut; any other call lets the signal end the run as
// it would have. A failing CreateFile lets them go once it has removed what it made.
class HoldForArming {
 public:
  explicit HoldForArming(bool hold) : hold_(hold) {
    if (hold_) signals::HoldEndingSignals();
  }
  HoldForArming(const HoldForArming&) = delete;
  HoldForArming& operator=(const HoldForArming&) = delete;
  ~HoldForArming() {
    if (hold_) signals::LetEndingSignalsGo();
  }
  // The file is open: the hold lasts until the next call.
  void Keep() { hold_ = false; }

 private:
  bool hold_;
};

}  // namespace

#ifdef PREINSTALLER_TEST_HOOKS
namespace posix::seams {
namespace {
NameCheckedHook nameChecked = nullptr;  // test builds only; set by the tests
}  // namespace
void SetNameCheckedHook(NameCheckedHook hook) {
  nameChecked = hook;
}
void NameChecked(int dir, const char* name) {
  if (nameChecked != nullptr) nameChecked(dir, name);
}
}  // namespace posix::seams
#endif

FileHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                      std::uint32_t disposition, std::uint32_t /*attributes*/) {
  signals::LetEndingSignalsGo();
  if (faults::Enter(faults::Call::CreateFile)) return InvalidHandle;
  if (disposition != CreateAlways && disposition != OpenExisting) return InvalidHandle;
  const posix::FileLocation at = posix::LocateFile(name);
  if (!at.usable) return InvalidHandle;

  const bool write = (access & GenericWrite) != 0;
  // Declared before the descriptor and the removal, so that it ends after them.
  HoldForArming hold(disposition == CreateAlways);
  const bool read = (access & GenericRead) != 0 || !write;
  const int flags =
      (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool created = false;
  Descriptor fd = OpenRegular(at, flags, disposition == CreateAlways, created);
  NewFileRemoval removal(at);
  if (created) removal.Arm(fd.Get());
  // Never 0, which means "no handle" to the callers, nor 1 or 2.
  if (!posix::MoveAboveStandardStreams(fd)) return InvalidHandle;

  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return InvalidHandle;
  // The read-only attribute of Windows: no write bit stops every writer, root as well.
  if (write && !created && !HasWriteBit(st)) return InvalidHandle;
  if (::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return InvalidHandle;
  }
  // Lock before truncating, so that an open that conflicts never empties the file.
  if (LockUntilDone(fd.Get(), (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    return InvalidHandle;
  }
  if (disposition == CreateAlways && !created && ::ftruncate(fd.Get(), 0) != 0) {
    return InvalidHandle;
  }
  // Entered before the guards are released.
  openHandles.push_back(fd.Get());
  removal.Disarm();
  hold.Keep();
  faults::FileOpened();
  return fd.Release();
}

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  signals::LetEndingSignalsGo();
  done = 0;
  std::uint64_t limit = count;
  if (const auto fault = faults::Enter(faults::Call::ReadFile)) {
    if (*fault < 0) return false;
    limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(*fault));
  }
  if (!IsOpen(file)) return false;
  auto* into = static_cast<char*>(buffer);
  // A disk file gives all that was asked for unless the end comes first.
  while (done < limit) {
    const ssize_t n = ::read(file, into + done, static_cast<std::size_t>(limit - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  signals::LetEndingSignalsGo();
  done = 0;
  std::uint64_t limit = count;
  if (const auto fault = faults::Enter(faults::Call::WriteFile)) {
    if (*fault < 0) return false;
    limit = std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(*fault));
  }
  if (!IsOpen(file)) return false;
  const auto* from = static_cast<const char*>(buffer);
  // Interrupted and partial writes are continued: every byte is written, or the call fails.
  while (done < limit) {
    const ssize_t n = ::write(file, from + done, static_cast<std::size_t>(limit - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool FlushFileBuffers(FileHandle file) {
  signals::LetEndingSignalsGo();
  if (const auto fault = faults::Enter(faults::Call::FlushFileBuffers)) return false;
  if (!IsOpen(file)) return false;
  int result;
  do result = ::fsync(file);
  while (result != 0 && errno == EINTR);
  // A file system that cannot sync this file at all (some FUSE ones) says so with EINVAL or
  // ENOTSUP: no write was lost, there is merely nothing it can flush. Every other error is a
  // flush that failed.
  return result == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP;
}

bool CloseHandle(FileHandle file) {
  signals::LetEndingSignalsGo();
  // An injected failure still releases the handle, as a failing close(2) does.
  const bool fail = faults::Enter(faults::Call::CloseHandle).has_value();
  if (!IsOpen(file)) return false;
  openHandles.erase(std::remove(openHandles.begin(), openHandles.end(), file), openHandles.end());
  faults::FileClosed();
  const bool closed = ::close(file) == 0 || errno == EINTR;
  return closed && !fail;
}

bool DeleteFile(const std::string& name) {
  signals::LetEndingSignalsGo();
  if (faults::Enter(faults::Call::DeleteFile)) return false;
  const posix::FileLocation at = posix::LocateFile(name);
  if (!at.usable) return false;
  struct stat st {};
  // Only a plain file goes, and a read-only one stays, as on Windows; a link is not followed.
  if (::fstatat(at.dir, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      !HasWriteBit(st)) {
    return false;
  }
  return ::unlinkat(at.dir, at.name, 0) == 0;
}

// ---- The unfinished output of a run that a signal from outside ends ----------------------------
// Deleted by the shared handler (platform/signals/ending_signals.h), which is caught only while
// the output is armed; the process then ends by that very signal, as it would have without it.

void DeleteOnInterruption(FileHandle file, const std::string& path) {
  signals::DisarmDeletion();
  signals::ReleaseEndingSignals();
  const posix::FileLocation at = posix::LocateFile(path);
  if (at.usable && signals::ArmDeletion(at.dir, at.name, file)) signals::CatchEndingSignals();
  // Only now may a signal held since the CreateFile of `file` come: it finds the file armed.
  signals::LetEndingSignalsGo();
}

void KeepOnInterruption() {
  signals::DisarmDeletion();
  signals::ReleaseEndingSignals();
  signals::LetEndingSignalsGo();
}

}  // namespace platform
