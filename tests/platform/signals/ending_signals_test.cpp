// The shared clean-up on the signals that end a process, in child processes that a real signal at
// its default disposition ends: the armed file goes, a file put under its name since stays, and
// the actions found before are kept and put back.
#include "platform/signals/ending_signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
namespace signals = platform::signals;

// A child that creates `file`, arms it, catches the ending signals (with SIGUSR2 ignored first
// when `ignoreUsr2`) and waits to be ended. Returns its process id once it has said on a pipe that
// it is armed; -1 when it did not.
pid_t StartArmedChild(const std::string& file, bool ignoreUsr2) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
    if (ignoreUsr2) ::signal(SIGUSR2, SIG_IGN);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || !signals::ArmDeletion(AT_FDCWD, file.c_str(), fd)) ::_exit(3);
    signals::CatchEndingSignals();
    if (::write(pipeEnds[1], "r", 1) != 1) ::_exit(4);
    for (;;) ::pause();
  }
  ::close(pipeEnds[1]);
  char word = 0;
  const bool armed = pid > 0 && ::read(pipeEnds[0], &word, 1) == 1;
  ::close(pipeEnds[0]);
  return armed ? pid : -1;
}

// Sends `signals` in turn and returns the signal that ended the child, or -1 when it exited.
int EndedBy(pid_t pid, std::initializer_list<int> sent) {
  for (const int signal : sent) ::kill(pid, signal);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) return -1;
  return WTERMSIG(status);
}

class EndingSignals : public ::testing::Test {
 protected:
  testing_support::TempFolder dir_;
  const std::string file_ = dir_ / "Setup.exe";
};

TEST_F(EndingSignals, TheArmedFileGoesAndTheSignalEndsTheProcess) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGRTMIN}) {
    SCOPED_TRACE(::strsignal(signal));
    fs::remove(file_);
    const pid_t pid = StartArmedChild(file_, false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(EndedBy(pid, {signal}), signal);
    EXPECT_FALSE(fs::exists(file_));
  }
}

TEST_F(EndingSignals, AFilePutUnderTheNameSinceStays) {
  const pid_t pid = StartArmedChild(file_, false);
  ASSERT_GT(pid, 0);
  const std::string other = dir_ / "other";
  testing_support::WriteFileBytes(other, {'n', 'e', 'w'});
  ASSERT_EQ(::rename(other.c_str(), file_.c_str()), 0);
  EXPECT_EQ(EndedBy(pid, {SIGTERM}), SIGTERM);
  ASSERT_TRUE(fs::is_regular_file(file_)) << "the file put under the name was deleted";
  EXPECT_EQ(testing_support::ReadFileBytes(file_), (testing_support::Bytes{'n', 'e', 'w'}));
}

TEST_F(EndingSignals, ASignalIgnoredBeforeStaysIgnored) {
  const pid_t pid = StartArmedChild(file_, true);
  ASSERT_GT(pid, 0);
  // SIGUSR2 is discarded as it is sent, being ignored; SIGKILL then ends the child.
  EXPECT_EQ(EndedBy(pid, {SIGUSR2, SIGKILL}), SIGKILL) << "SIGUSR2 ended it";
  EXPECT_TRUE(fs::exists(file_)) << "SIGUSR2 deleted the file";
}

// In this process: the action found is put back, and a name no path can have is not armed.
TEST_F(EndingSignals, ReleasePutsBackTheActionsFoundAndALongNameIsRefused) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL);
  signals::CatchEndingSignals();
  struct sigaction during {};
  ::sigaction(SIGUSR1, nullptr, &during);
  EXPECT_NE(during.sa_handler, SIG_DFL);
  signals::ReleaseEndingSignals();
  struct sigaction after {};
  ::sigaction(SIGUSR1, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);

  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(signals::ArmDeletion(AT_FDCWD, std::string(PATH_MAX, 'a').c_str(), fd));
  EXPECT_TRUE(signals::ArmDeletion(AT_FDCWD, file_.c_str(), fd));
  signals::DisarmDeletion();
  ::close(fd);
}

}  // namespace
