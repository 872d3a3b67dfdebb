// Runs a built program of the project with TMPDIR set, collecting its exit code and standard
// error once it has ended, however long that takes; what it starts and leaves running is adopted
// by the test (tests/support/launched_programs.h).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace testing_support {

struct ProgramRun {
  int exitCode = -1;  // -1 when a signal ended it
  std::string standardError;
  int signal = 0;  // the signal that ended it, 0 for none
};

ProgramRun RunProgram(const std::string& program, const std::string& tmpdir);

// What the error box of the POSIX backend writes to standard error: the title, then the text for
// an error of `className` in the module `module` (the program's file name), whose second line is
// `secondLine`, the message with its closing period.
std::string ErrorBox(const std::string& className, const std::string& module,
                     const std::string& secondLine);

// RunProgram with `prepare` run in the child between fork and exec, once its standard descriptors
// are set (0 and 1 on /dev/null, 2 on the pipe that is read): for what must hold in the program
// from its first instruction on, such as a closed descriptor or a system-call filter. Exit code
// 126 when `prepare` returns false, 127 when the program could not be loaded. A program that runs
// with standard error closed writes nothing that is collected.
ProgramRun RunProgramPrepared(const std::string& program, const std::string& tmpdir,
                              const std::function<bool()>& prepare);

// A program started as RunProgramPrepared starts it, which runs on while the test acts on it.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::string& tmpdir,
                 const std::function<bool()>& prepare);
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram();

  pid_t Pid() const { return pid_; }
  // Waits for the end, as RunProgram does.
  ProgramRun Finish();

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;  // read end
};

// A program started as StartedProgram starts it, with the system call `number` held by a filter
// that the child sets up just before exec, after `before` (when given) has run there; the
// filter's listener (system_call_filter.h) is handed back to this process. listener is -1 when
// there is none: no filter, or the program could not be started.
struct HeldProgram {
  std::unique_ptr<StartedProgram> program;
  int listener = -1;
};
HeldProgram StartHoldingCall(const std::string& program, const std::string& tmpdir, long number,
                             const std::function<bool()>& before = nullptr);

// RunProgram with one of the program's resource limits set, soft and hard, in the child itself
// between fork and exec, as prlimit sets it (RLIMIT_AS for the address space, RLIMIT_FSIZE for the
// file size). Every signal keeps the disposition this process has. Exit code 127 when the program
// could not be loaded.
ProgramRun RunProgramWithLimit(const std::string& program, const std::string& tmpdir, int resource,
                               rlim_t limit);

}  // namespace testing_support
