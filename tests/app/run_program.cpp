// Starting the programs under test with posix_spawn, reading their standard error to its end.
#include "tests/app/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/support/launched_programs.h"
#include "tests/support/system_call_filter.h"

// Each start path makes a close-on-exec pipe, puts its write end on the child's standard error and
// closes the parent's copy of that end. Collect then reads the pipe to its end and only afterwards
// reaps the child. RunProgram uses posix_spawn, while StartedProgram forks by hand so that a
// callback can run before exec; the limit and held-call variants are built on that callback. A run
// that could not be started comes back as a default ProgramRun, with exit code -1 and signal 0.
extern char** environ;

namespace testing_support {
namespace {

// This process's environment with TMPDIR set to `tmpdir`.
std::vector<std::string> Environment(const std::string& tmpdir) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    // The seven characters compared include the '=', so a variable such as TMPDIR_OLD is kept,
    // while every earlier TMPDIR entry is dropped and exactly one remains.
    if (std::strncmp(*v, "TMPDIR=", 7) != 0) variables.emplace_back(*v);
  }
  variables.push_back("TMPDIR=" + tmpdir);
  return variables;
}

// The result points into `strings`, which must stay alive and unchanged until the exec has used
// it. The closing null is the end marker that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t Start(const std::string& program, const std::string& tmpdir, int errorFd) {
  AdoptLaunchedPrograms();
  std::vector<std::string> variables = Environment(tmpdir);
  std::vector<char*> envp = Pointers(variables);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The duplicate on descriptor 2 does not inherit close-on-exec, so it survives the exec while
  // both original pipe ends disappear from the program.
  posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns its error instead of setting errno, and may leave the pid unspecified on
  // failure, hence the reset to -1.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Reads `fd` to its end, which comes when the program (and whatever else held the pipe) is done.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

ProgramRun Collect(pid_t pid, int readEnd, std::size_t skip) {
  ProgramRun run;
  // Reading comes before waiting: a program that fills the pipe would block on its write and never
  // end if this process were already in waitpid.
  const std::string text = ReadAll(readEnd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.standardError = text.substr(std::min(skip, text.size()));
  return run;
}

}  // namespace

std::string ErrorBox(const std::string& className, const std::string& module,
                     const std::string& secondLine) {
  return "Anwendungsfehler\nException " + className + " im Modul " + module + " bei 00000000.\n" +
         secondLine + "\n";
}

ProgramRun RunProgram(const std::string& program, const std::string& tmpdir) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const pid_t pid = Start(program, tmpdir, fds[1]);
  ::close(fds[1]);
  ProgramRun run;
  if (pid > 0) run = Collect(pid, fds[0], 0);
  ::close(fds[0]);
  return run;
}

StartedProgram::StartedProgram(const std::string& program, const std::string& tmpdir,
                               const std::function<bool()>& prepare) {
  // Strings and pointer arrays are built before the fork, because the child of a process with
  // several threads should not allocate memory.
  std::vector<std::string> variables = Environment(tmpdir);
  std::vector<char*> envp = Pointers(variables);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  AdoptLaunchedPrograms();
  pid_ = ::fork();
  if (pid_ == 0) {
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(devNull, 1) < 0 || ::dup2(fds[1], 2) < 0) {
      ::_exit(126);
    }
    // If this process had a standard descriptor closed, open may have returned 0, 1 or 2 itself;
    // that one must stay open for the program.
    if (devNull > 2) ::close(devNull);
    if (!prepare()) ::_exit(126);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);  // what the loader exits with when it cannot start the program
  }
  ::close(fds[1]);
  pipe_ = fds[0];
}

StartedProgram::~StartedProgram() {
  if (pid_ > 0) Finish();
  if (pipe_ >= 0) ::close(pipe_);
}

ProgramRun StartedProgram::Finish() {
  if (pid_ <= 0) return {};
  const ProgramRun run = Collect(pid_, pipe_, 0);
  // Marks the child as reaped, so a second Finish returns a default run and the destructor does
  // not wait for a process id that may belong to another process by then.
  pid_ = -1;
  return run;
}

ProgramRun RunProgramPrepared(const std::string& program, const std::string& tmpdir,
                              const std::function<bool()>& prepare) {
  return StartedProgram(program, tmpdir, prepare).Finish();
}

ProgramRun RunProgramWithLimit(const std::string& program, const std::string& tmpdir, int resource,
                               rlim_t limit) {
  return RunProgramPrepared(program, tmpdir, [resource, limit] {
    const rlimit both = {limit, limit};
    return ::setrlimit(static_cast<__rlimit_resource_t>(resource), &both) == 0;
  });
}

HeldProgram StartHoldingCall(const std::string& program, const std::string& tmpdir, long number,
                             const std::function<bool()>& before) {
  HeldProgram held;
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return held;
  const int child = sockets[1];
  // `before` can be captured by reference because the constructor calls the lambda in the child
  // before it returns, and does not store it.
  held.program = std::make_unique<StartedProgram>(program, tmpdir, [child, number, &before] {
    if (before && !before()) return false;
    const int listener = HoldSystemCall(number);
    return listener >= 0 && SendDescriptor(child, listener) && ::close(listener) == 0;
  });
  ::close(sockets[1]);
  // The parent's copy of the child's socket end is closed first, so a child that exits without
  // sending leaves an end of file here, not an endless wait.
  held.listener = ReceiveDescriptor(sockets[0]);
  ::close(sockets[0]);
  return held;
}

}  // namespace testing_support
