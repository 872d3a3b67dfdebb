// The process and the user: the start-up, shell open of a program, the error box on standard
// error, the command name as the application title, the own file name, the orderly exit.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/bounded_lock.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/work_folder.h"

extern char** environ;

namespace platform {
namespace {

using posix::Descriptor;

// ShellExecute's results: above 32 for a started program, the Windows error codes otherwise.
constexpr std::intptr_t kStarted = 42;
constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kAccessDenied = 5;
constexpr std::intptr_t kOutOfMemory = 8;
constexpr std::intptr_t kBadFormat = 11;
constexpr std::intptr_t kNoAssociation = 31;

std::intptr_t ShellError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
      return kFileNotFound;
    case EACCES:
    case EPERM:
      return kAccessDenied;
    case ENOMEM:
    case EAGAIN:
      return kOutOfMemory;
    case ENOEXEC:
      return kBadFormat;
    default:
      return kNoAssociation;
  }
}

bool EndsWithExe(const std::string& file) {
  return file.size() > 4 && ::strcasecmp(file.c_str() + file.size() - 4, ".exe") == 0;
}

// How often a program that was replaced or removed while the launch waited is opened anew.
constexpr int kOpenAttempts = 8;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the program to be started, as `fd`, with a shared lock that the started program inherits
// and holds while it runs: the lock of a running program, which an expansion's exclusive open
// (CreateFile with share mode 0) cannot take, so that a running Setup.exe, a #! script too, is
// never emptied and rewritten under its interpreter. A program still being written is waited
// for; one that was removed or replaced meanwhile is opened anew, so that the lock is on the file
// the name holds. Gives the program its owner's execute bit, which a file written from the bundle
// lacks. Returns 0 or an errno value.
int OpenLockedProgram(const posix::FileLocation& at, Descriptor& fd) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    fd = Descriptor(::openat(
        at.dir, at.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (at.inWorkFolder ? O_NOFOLLOW : 0)));
    if (!posix::MoveAboveStandardStreams(fd)) return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EACCES;
    if (const int error = posix::LockWithinWait(fd.Get(), LOCK_SH)) return error;
    struct stat named {};
    if (::fstatat(at.dir, at.name, &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (!SameFile(st, named)) continue;
    if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(fd.Get(), (st.st_mode & 07777) | S_IXUSR) != 0) {
      return errno;
    }
    return 0;
  }
  return ENOENT;
}

std::string Absolute(const std::string& file) {
  if (!file.empty() && file.front() == '/') return file;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return file;
  return std::string(cwd) + '/' + file;
}

// posix_spawn's attributes and file actions, destroyed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// The start-up of the backend, ahead of the other static objects: a write that would take a
// file past the process's file-size limit fails as a write (EFBIG) and takes the callers' failure
// path, instead of killing the process with SIGXFSZ halfway through a file. The started program
// gets every signal back at its default.
struct StartUp {
  StartUp() { ::signal(SIGXFSZ, SIG_IGN); }
};
const StartUp startUp __attribute__((init_priority(101)));

// The null device, open for reading and writing, at a descriptor above the standard streams (so
// that handing it to one of them is a real copy); invalid where there is none.
int NullDevice() {
  const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0 || fd > 2) return fd;
  const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return above;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int /*showCommand*/) {
  // Only programs are opened; there is no association for anything else.
  if (verb != "open" || !EndsWithExe(file)) return kNoAssociation;
  // Checks the work folder, when the program lies in it, before anything is started.
  const posix::FileLocation at = posix::LocateFile(file);
  if (!at.usable) return ShellError(EACCES);
  Descriptor locked;
  if (const int error = OpenLockedProgram(at, locked)) return ShellError(error);

  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  // A new session, detached from the starter's terminal; a GUI program started by the Windows
  // shell has no standard streams either: they are the null device. A system without one (a
  // root holding nothing but the installer) leaves the program the streams the run was given.
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const Descriptor null(NullDevice());
  for (int stream = 0; stream <= 2 && null.Valid(); ++stream) {
    posix_spawn_file_actions_adddup2(&setup.actions, null.Get(), stream);
  }

  const std::string program = Absolute(file);
  // A program of the work folder, started there, is reached through the folder's checked
  // descriptor: the child enters that very folder by descriptor and starts the program by a name
  // relative to it, so that a link put in place of the folder's path after the check is never
  // followed. A #! script works the same way, as its interpreter opens the same relative name
  // in the same current folder.
  const bool byDescriptor = at.inWorkFolder && posix::IsWorkFolder(directory);
  const std::string path = byDescriptor ? std::string("./") + at.name : program;
  if (byDescriptor) {
    posix_spawn_file_actions_addfchdir_np(&setup.actions, at.dir);
  } else if (!directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, directory.c_str());
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  if (!parameters.empty()) argv.push_back(const_cast<char*>(parameters.c_str()));
  argv.push_back(nullptr);
  // The lock's descriptor passes to the started program, and from it to whatever that starts,
  // for as long as any of them keeps it open. The process has one thread: no other start can
  // inherit it meanwhile.
  if (::fcntl(locked.Get(), F_SETFD, 0) != 0) return ShellError(errno);
  pid_t pid = 0;
  // glibc reports a failed exec of the child as the result of posix_spawn.
  const int error =
      posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  return error == 0 ? kStarted : ShellError(error);
}

void MessageBox(const std::string& text, const std::string& caption, std::uint32_t /*style*/) {
  WriteAll(STDERR_FILENO, caption + "\n" + text + "\n");
}

void SetApplicationTitle(const std::string& title) {
  // The command name (/proc/self/comm) holds 15 characters.
  const std::string name = title.substr(0, 15);
  ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
}

void ExitProcess(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace platform
