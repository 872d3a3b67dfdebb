// The child process behind hzl_run.h: fork, reset, redirect, exec.
#include "tests/tools/hzl_run.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"

namespace hzl_testing {
namespace {

// Starts hzl in a forked child with chosen streams, limits, signals and user, and collects its
// status and output. The Child constructor makes the capture folder, pipe and pseudo-terminal
// before the fork, so that parent and child share them. Wait then closes the input, drains the
// terminal, reaps the process and reads the captures, which the destructor removes; RunHzl does
// all this in one call. Scratch supplies the test's folder, and this counter, with the process id,
// keeps two folders of one test apart.
std::atomic<int> scratchCount{0};

// For the forked child. _exit skips the atexit handlers copied from the test, one of which would
// remove the shared copy of hzl.
[[noreturn]] void ChildFails(const char* what) {
  const std::string text = std::string("child: ") + what + ": " + std::strerror(errno) + "\n";
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
  ::_exit(127);
}

// The hzl to start as `user`. Another user may not reach the build folder (a clone in a private
// folder), so it starts a copy in a folder of its own that every user may enter, made once and
// removed when the tests end.
std::string ProgramFor(int user) {
  if (user < 0) return HZL_PATH;
  // A static initialised by a lambda, so the copy is made at the first call with a user and reused
  // by later ones.
  static const std::string copy = [] {
    std::string folder = (fs::temp_directory_path() / "hzl-as-user-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return std::string(HZL_PATH);
    ::chmod(folder.c_str(), 0755);
    const fs::path program = fs::path(folder) / "hzl";
    fs::copy_file(HZL_PATH, program);
    fs::permissions(program, static_cast<fs::perms>(0755));
    // Static, because the handler given to atexit can capture nothing. Constructed before the
    // handler is registered, it is still alive when the handler runs.
    static const std::string removed = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return program.string();
  }();
  return copy;
}

}  // namespace

Child::Child(const fs::path& folder, const std::vector<std::string>& args,
             const RunOptions& options) {
  capture_ = folder.parent_path() / (folder.filename().string() + ".capture");
  fs::create_directories(capture_);
  int pipeEnds[2] = {-1, -1};
  if (options.inputPipe && ::pipe(pipeEnds) != 0) ADD_FAILURE() << "pipe";
  std::string terminalName;
  if (options.outputTerminal || options.inputTerminal) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(terminal_, 0);
    EXPECT_EQ(::grantpt(terminal_), 0);
    EXPECT_EQ(::unlockpt(terminal_), 0);
    terminalName = ::ptsname(terminal_);
  }
  std::vector<std::string> argv{ProgramFor(options.user)};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out = options.output.empty() ? (capture_ / "out").string() : options.output;
  const std::string err = (capture_ / "err").string();

  int sockets[2] = {-1, -1};
  if (options.heldCall >= 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    ADD_FAILURE() << "socketpair";
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Every signal at its default disposition and none blocked, as a shell starts a program.
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    for (const int s : options.ignored) ::signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(folder.c_str()) != 0) ChildFails("chdir");
    if (options.inputTerminal) {
      const int in = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      if (in < 0 || ::dup2(in, 0) < 0) ChildFails("standard input");
    } else if (options.inputPipe) {
      ::dup2(pipeEnds[0], 0);
      ::close(pipeEnds[0]);
      ::close(pipeEnds[1]);
    } else {
      const int in = ::open(options.input.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0) ChildFails("standard input");
    }
    int outFd;
    if (options.outputTerminal || options.inputTerminal) {
      outFd = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
      termios raw{};
      ::tcgetattr(outFd, &raw);
      ::cfmakeraw(&raw);
      ::tcsetattr(outFd, TCSANOW, &raw);
    } else {
      outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    }
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) {
      ChildFails("standard output");
    }
    // No core files: a run that a signal ends with a dump would leave one in the folder.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails("setrlimit");
    }
    if (options.user >= 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.user)) != 0 ||
         ::setuid(static_cast<uid_t>(options.user)) != 0)) {
      ChildFails("setuid");
    }
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (options.heldCall >= 0) {
      // The last step before the exec: the filter holds the calls of hzl alone.
      const int listener = testing_support::HoldSystemCall(options.heldCall);
      if (listener < 0 || !testing_support::SendDescriptor(sockets[1], listener)) {
        ChildFails("system-call filter");
      }
      ::close(listener);
    }
    ::execv(raw[0], raw.data());
    ChildFails("execv");
  }
  if (options.inputPipe) {
    ::close(pipeEnds[0]);
    pipe_ = pipeEnds[1];
  }
  if (options.heldCall >= 0) {
    ::close(sockets[1]);
    listener_ = testing_support::ReceiveDescriptor(sockets[0]);
    ::close(sockets[0]);
    EXPECT_GE(listener_, 0) << "no system-call filter";
  }
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pipe_ >= 0) ::close(pipe_);
  if (terminal_ >= 0) ::close(terminal_);
  if (listener_ >= 0) ::close(listener_);
  fs::remove_all(capture_);
}

void Child::Feed(const std::vector<unsigned char>& bytes) {
  if (!Offer(bytes)) ADD_FAILURE() << "hzl did not take all of " << bytes.size() << " bytes";
}

bool Child::Offer(const std::vector<unsigned char>& bytes) {
  // The test's own SIGPIPE would end it when hzl has gone; a failed write is told instead.
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(pipe_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Child::CloseInput() {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
}

void Child::Signal(int signal) {
  ::kill(pid_, signal);
}

Result Child::Wait() {
  CloseInput();
  Result r;
  // Drained to its end, which comes when hzl has closed the terminal by ending: hzl is never
  // stuck writing to it, and everything it wrote is read, however long it takes to come.
  while (terminal_ >= 0) {
    char chunk[4096];
    const ssize_t n = ::read(terminal_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: no process holds the terminal's other side any more
    terminalText_.append(chunk, static_cast<std::size_t>(n));
  }
  int status = 0;
  if (::waitpid(pid_, &status, 0) != pid_) ADD_FAILURE() << "waitpid";
  pid_ = -1;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = testing_support::ReadFileText((capture_ / "out").string());
  r.err = testing_support::ReadFileText((capture_ / "err").string());
  return r;
}

Result RunHzl(const fs::path& folder, const std::vector<std::string>& args,
              const RunOptions& options) {
  Child child(folder, args, options);
  return child.Wait();
}

Scratch::Scratch() {
  // Null outside a running test, so a Scratch must be made inside one.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("hzl_") + info->test_suite_name() + "_" + info->name() + "_" +
                     std::to_string(::getpid()) + "_" + std::to_string(scratchCount++);
  // Parameterised tests have '/' in their names, which would split the path.
  std::replace(name.begin(), name.end(), '/', '_');
  path_ = fs::temp_directory_path() / name;
  fs::remove_all(path_);
  fs::create_directories(path_);
}

Scratch::~Scratch() {
  std::error_code ec;
  // Restores access that a test may have taken away; with error codes, the destructor does not
  // throw.
  fs::permissions(path_, fs::perms::all, ec);
  fs::remove_all(path_, ec);
}

std::string Scratch::Listing() const {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare the whole string.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

}  // namespace hzl_testing
