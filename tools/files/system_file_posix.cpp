// The POSIX side of hzl's file handling: descriptors, lstat, O_EXCL temporaries, rename without
// replacing, the own program's name, and the temporary armed for the shared signal handler.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/signals/ending_signals.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"

namespace hzl {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

FileInfo InfoOf(const struct stat& s) {
  FileInfo info;
  if (S_ISREG(s.st_mode)) {
    info.kind = FileKind::Regular;
  } else if (S_ISDIR(s.st_mode)) {
    info.kind = FileKind::Directory;
  } else if (S_ISLNK(s.st_mode)) {
    info.kind = FileKind::Symlink;
  } else {
    info.kind = FileKind::Other;
  }
  info.device = static_cast<std::uint64_t>(s.st_dev);
  info.file = static_cast<std::uint64_t>(s.st_ino);
  info.mode = static_cast<std::uint32_t>(s.st_mode & 07777);
  info.modifiedSeconds = s.st_mtim.tv_sec;
  info.modifiedNanoseconds = static_cast<std::uint32_t>(s.st_mtim.tv_nsec);
  info.accessedSeconds = s.st_atim.tv_sec;
  info.accessedNanoseconds = static_cast<std::uint32_t>(s.st_atim.tv_nsec);
  info.size = static_cast<std::uint64_t>(s.st_size);
  info.hasTimes = info.kind == FileKind::Regular;
  info.hasOwner = info.kind == FileKind::Regular;
  info.owner = static_cast<std::uint32_t>(s.st_uid);
  info.group = static_cast<std::uint32_t>(s.st_gid);
  return info;
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

using platform::signals::EndingSignalsBlocked;

// Renames `from` to `to` unless `to` exists, in one step: a name that appears after any check is
// still never replaced. Returns 0 or an errno value.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A hard link fails on an existing name as the rename above does.
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

// Puts `from` in the place of `to` in one step and removes what was there. Where the system can,
// the two names are exchanged and the old file is then removed under the name `from`: a rename
// over an existing file makes ext4 start writing the new file's data out at once (its guard for
// programs that replace files without a flush), which costs a tenth of an expansion's time, while
// hzl, like gzip, flushes only when asked to (--sync). A folder that has appeared at `to` is put
// back and refused, as a rename refuses it. Returns 0 or an errno value.
int Replace(const char* from, const char* to) {
#ifdef RENAME_EXCHANGE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0) {
    struct stat st {};
    if (::lstat(from, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
      return EISDIR;
    }
    ::unlink(from);
    return 0;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  return ::rename(from, to) == 0 ? 0 : errno;
}

#ifdef PREINSTALLER_TEST_HOOKS
// Test builds only: with HZL_TEST_PLANT_TEMPORARY set, the first temporary's name is taken between
// its choice and its creation, as another user racing for it would take it: by a regular file
// when the variable is "file", else by a symbolic link to the path it gives.
void PlantAtTemporaryForTest(const std::string& path) {
  static bool planted = false;
  const char* plant = std::getenv("HZL_TEST_PLANT_TEMPORARY");
  if (planted || plant == nullptr) return;
  planted = true;
  if (std::strcmp(plant, "file") == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const ssize_t ignored = ::write(fd, "planted", 7);
      (void)ignored;
      ::close(fd);
    }
  } else {
    ::symlink(plant, path.c_str());
  }
}
#endif

}  // namespace

FileInfo WithCurrentTimes(FileInfo info) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  info.modifiedSeconds = info.accessedSeconds = now.tv_sec;
  info.modifiedNanoseconds = info.accessedNanoseconds = static_cast<std::uint32_t>(now.tv_nsec);
  info.hasTimes = true;
  info.hasOwner = false;
  return info;
}

namespace {

// What `name` is by `look` (lstat or stat); kind Missing when nothing has that name.
FileInfo InfoByName(const std::string& name, int (*look)(const char*, struct stat*)) {
  struct stat s;
  if (look(name.c_str(), &s) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw FileError(name, Reason(errno));
  }
  return InfoOf(s);
}

}  // namespace

FileInfo LinkInfo(const std::string& name) {
  return InfoByName(name, ::lstat);
}

FileInfo FollowedInfo(const std::string& name) {
  return InfoByName(name, ::stat);
}

void CreateFolder(const std::string& name) {
  if (::mkdir(name.c_str(), 0777) != 0) {
    throw FileError(name, "cannot create the folder: " + Reason(errno));
  }
}

std::vector<std::string> ListFolder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw FileError(folder, "cannot be listed: " + Reason(errno));
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) throw FileError(folder, "cannot be listed: " + Reason(error));
  return names;
}

void SystemFile::CloseIfOwned() noexcept {
  if (owned_ && handle_ >= 0) ::close(Fd(handle_));
}

SystemFile SystemFile::OpenToRead(const std::string& name) {
  // Non-blocking, so that a FIFO is refused instead of waiting for a writer.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw FileError(name, Reason(errno));
  SystemFile file(fd, name, true);
  const FileInfo info = file.Info();
  if (info.kind == FileKind::Directory) throw FileError(name, "is a directory");
  if (info.kind != FileKind::Regular) throw FileError(name, "is not a regular file");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

SystemFile SystemFile::StandardInput() {
  return SystemFile(STDIN_FILENO, "standard input", false);
}

SystemFile SystemFile::StandardOutput() {
  return SystemFile(STDOUT_FILENO, "standard output", false);
}

SystemFile SystemFile::AnonymousTemporary(const std::string& name) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  const std::string shown = "the temporary file for " + name + " in " + folder;
#ifdef O_TMPFILE
  const int unnamed = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return SystemFile(unnamed, shown, true);
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    throw FileError(name, "cannot make a temporary file in " + folder + ": " + Reason(errno));
  }
#endif
  // Where the folder's file system makes no unnamed files: a named one, removed at once.
  std::string path = folder + "/.hzlspoolXXXXXX";
  const int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0)
    throw FileError(name, "cannot make a temporary file in " + folder + ": " + Reason(errno));
  ::unlink(path.c_str());
  return SystemFile(fd, shown, true);
}

void SystemFile::Rewind() {
  if (::lseek(Fd(handle_), 0, SEEK_SET) != 0) throw FileError(name_, Reason(errno));
}

std::optional<std::uint64_t> SystemFile::RewritablePosition() const {
  const int flags = ::fcntl(Fd(handle_), F_GETFL);
  if (Info().kind != FileKind::Regular || flags < 0 || (flags & O_APPEND) != 0) return {};
  const off_t at = ::lseek(Fd(handle_), 0, SEEK_CUR);
  if (at < 0) return {};
  return static_cast<std::uint64_t>(at);
}

void SystemFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::pwrite(Fd(handle_), bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileError(name_, "write failed: " + Reason(n < 0 ? errno : ENOSPC));
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
}

std::size_t SystemFile::Read(void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(Fd(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw FileError(name_, "read failed: " + Reason(errno));
  }
}

void SystemFile::Write(const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t n = ::write(Fd(handle_), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw FileError(name_, "write failed: " + Reason(n < 0 ? errno : ENOSPC));
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

FileInfo SystemFile::Info() const {
  struct stat s;
  if (::fstat(Fd(handle_), &s) != 0) throw FileError(name_, Reason(errno));
  return InfoOf(s);
}

bool SystemFile::IsTerminal() const {
  return ::isatty(Fd(handle_)) == 1;
}

void SystemFile::Sync() {
  if (::fsync(Fd(handle_)) != 0) throw FileError(name_, "sync failed: " + Reason(errno));
}

void SystemFile::CopyAttributes(const FileInfo& from) {
  mode_t mode;
  if (from.hasTimes) {
    mode = static_cast<mode_t>(from.mode & 0777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (from.hasTimes && from.hasOwner) {
    // As gzip: the owner and group where the user may give them (root), else the group alone
    // where the user is in it; else the user's own, without a word. Before the permissions,
    // which a change of owner may clear.
    if (::fchown(Fd(handle_), static_cast<uid_t>(from.owner), static_cast<gid_t>(from.group)) !=
        0) {
      [[maybe_unused]] const int ignored =
          ::fchown(Fd(handle_), static_cast<uid_t>(-1), static_cast<gid_t>(from.group));
    }
  }
  if (::fchmod(Fd(handle_), mode) != 0) {
    throw FileError(name_, "cannot set the permissions: " + Reason(errno));
  }
  if (!from.hasTimes) return;
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(from.accessedSeconds);
  times[0].tv_nsec = static_cast<long>(from.accessedNanoseconds);
  times[1].tv_sec = static_cast<time_t>(from.modifiedSeconds);
  times[1].tv_nsec = static_cast<long>(from.modifiedNanoseconds);
  if (::futimens(Fd(handle_), times) != 0) {
    throw FileError(name_, "cannot set the times: " + Reason(errno));
  }
}

void SystemFile::Close() {
  const int fd = Fd(std::exchange(handle_, -1));
  if (owned_ && ::close(fd) != 0 && errno != EINTR) {
    throw FileError(name_, "write failed: " + Reason(errno));
  }
}

Temporary::Temporary(const std::string& folder, const std::string& reportAs) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = UnpredictableName(folder, '/');
    if (path.size() >= PATH_MAX) throw FileError(reportAs, Reason(ENAMETOOLONG));
    EndingSignalsBlocked blocked;
#ifdef PREINSTALLER_TEST_HOOKS
    PlantAtTemporaryForTest(path);
#endif
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw FileError(reportAs, Reason(errno));
    }
    if (!platform::signals::ArmDeletion(AT_FDCWD, path.c_str(), fd)) {
      const int error = errno;
      ::unlink(path.c_str());
      ::close(fd);
      throw FileError(reportAs, Reason(error));
    }
    path_ = std::move(path);
    file_ = SystemFile(fd, reportAs, true);
    return;
  }
  throw FileError(reportAs, "cannot find a free temporary name");
}

void Temporary::Drop() noexcept {
  if (path_.empty()) return;
  file_ = SystemFile();
  EndingSignalsBlocked blocked;
  ::unlink(path_.c_str());
  platform::signals::DisarmDeletion();
  path_.clear();
}

void Temporary::MoveTo(const std::string& name, bool replace) {
  file_.Close();
  EndingSignalsBlocked blocked;
  const int error =
      replace ? Replace(path_.c_str(), name.c_str()) : RenameNoReplace(path_.c_str(), name.c_str());
  if (error == EEXIST) throw FileWarning(name, "already exists (use -f to replace it)");
  if (error == EISDIR) throw FileError(name, "is a directory");
  if (error != 0) throw FileError(name, Reason(error));
  platform::signals::DisarmDeletion();
  path_.clear();
}

namespace {

// Renames the folder `from` to `to` unless `to` exists. Where the system cannot do it in one step,
// the look and the rename are two: a name that appears between them is replaced only when it is
// an empty folder. Returns 0 or an errno value.
int RenameFolderNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  struct stat st {};
  if (::lstat(to, &st) == 0) return EEXIST;
  return ::rename(from, to) == 0 ? 0 : errno;
}

// Removes what was put aside at `name`: a folder of files, or a link or file.
void RemoveReplaced(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    RemoveFolderOfFiles(name);
  } else if (::unlink(name.c_str()) != 0) {
    throw FileError(name, "cannot be removed: " + Reason(errno));
  }
}

}  // namespace

struct EndingSignalsHeld::Saved {
  sigset_t before = Current();
  EndingSignalsBlocked blocked;

  static sigset_t Current() {
    sigset_t set;
    sigemptyset(&set);
    ::sigprocmask(SIG_BLOCK, nullptr, &set);
    return set;
  }
};

EndingSignalsHeld::EndingSignalsHeld() : saved_(std::make_unique<Saved>()) {}

EndingSignalsHeld::~EndingSignalsHeld() = default;

bool EndingSignalsHeld::Interrupted() const {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  for (int s = 1; s < NSIG; ++s) {
    // Only the ending signals are blocked here; one that was blocked before is not this hold's.
    if (sigismember(&pending, s) != 1 || sigismember(&saved_->before, s) == 1) continue;
    struct sigaction action {};
    if (::sigaction(s, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) return true;
  }
  return false;
}

TemporaryFolder::TemporaryFolder(const std::string& parent, const std::string& reportAs) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = UnpredictableName(parent, '/');
    if (path.size() >= PATH_MAX) throw FileError(reportAs, Reason(ENAMETOOLONG));
    if (::mkdir(path.c_str(), 0700) == 0) {
      path_ = std::move(path);
      return;
    }
    if (errno != EEXIST) {
      throw FileError(reportAs, "cannot create a folder beside it: " + Reason(errno));
    }
  }
  throw FileError(reportAs, "cannot find a free temporary name");
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  for (const std::string& file : files_) ::unlink((path_ + '/' + file).c_str());
  ::rmdir(path_.c_str());
}

SystemFile TemporaryFolder::NewFile(const std::string& name, const std::string& reportAs) {
  const std::string path = path_ + '/' + name;
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) throw FileError(reportAs, Reason(errno));
  files_.push_back(name);
  return SystemFile(fd, reportAs, true);
}

void TemporaryFolder::MoveTo(const std::string& name, bool replace) {
  // Complete: from now on the permissions a new folder gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(path_.c_str(), 0777 & ~mask) != 0) {
    throw FileError(name, "cannot set the permissions: " + Reason(errno));
  }
  if (!replace || LinkInfo(name).kind == FileKind::Missing) {
    const int error = RenameFolderNoReplace(path_.c_str(), name.c_str());
    if (error == EEXIST || error == ENOTEMPTY) {
      throw FileWarning(name, "already exists (use -f to replace it)");
    }
    if (error != 0) throw FileError(name, Reason(error));
    path_.clear();
    return;
  }
  std::string replaced;
#ifdef RENAME_EXCHANGE
  // In one step: the new folder takes the name, and the old one the temporary's.
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
    replaced = path_;
  } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    throw FileError(name, Reason(errno));
  }
#endif
  if (replaced.empty()) {
    // The old one aside under a temporary name of its own, the new one into its place.
    const std::string aside = UnpredictableName(path_.substr(0, path_.rfind('/')), '/');
    if (::rename(name.c_str(), aside.c_str()) != 0) throw FileError(name, Reason(errno));
    if (::rename(path_.c_str(), name.c_str()) != 0) {
      const int error = errno;
      ::rename(aside.c_str(), name.c_str());
      throw FileError(name, Reason(error));
    }
    replaced = aside;
  }
  path_.clear();
  files_.clear();
  try {
    RemoveReplaced(replaced);
  } catch (const FileError& e) {
    throw FileError(name, std::string("is in place, but what it replaced stays: ") + e.what());
  }
}

void RemoveFolderOfFiles(const std::string& folder) {
  for (const std::string& entry : ListFolder(folder)) {
    const std::string path = folder + '/' + entry;
    if (::unlink(path.c_str()) != 0) throw FileError(path, "cannot be removed: " + Reason(errno));
  }
  if (::rmdir(folder.c_str()) != 0) throw FileError(folder, "cannot be removed: " + Reason(errno));
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FileError(folder, "sync failed: " + Reason(errno));
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced && error != EINVAL) throw FileError(folder, "sync failed: " + Reason(error));
}

void ReserveStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Open for the other direction only: reads of 0 and writes to 1 and 2 fail with EBADF.
    const int placeholder = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

void InstallSignalCleanup() {
  ::signal(SIGXFSZ, SIG_IGN);
  platform::signals::CatchEndingSignals();
}

std::string OwnProgramPath() {
  // Where /proc is missing, the name the program was started under, made absolute as the
  // kernel's link would give it.
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof buffer) {
    return std::string(buffer, static_cast<std::size_t>(n));
  }
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started == nullptr || *started == '\0') return std::string();
  if (::realpath(started, buffer) != nullptr) return std::string(buffer);
  return std::string(started);
}

}  // namespace hzl
