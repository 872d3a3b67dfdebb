// A signal from outside that ends the run while Setup.exe is being expanded. The kernel holds the
// run's flush of Setup.exe (a system-call filter on fsync, the only one of the run) until the
// test lets it go: the output is written, not finished, and the signal comes at its default
// disposition, as from kill(1). The started output is deleted, the rows written before stay, and
// the process ends by that very signal; a signal ignored at start stays ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HeldCall;

class InterruptedRun : public ::testing::Test {
 protected:
  // Starts the pre-installer with its fsync held and `ignored` (0: none) set to SIG_IGN; waits for
  // the held flush and checks that it is Setup.exe's. The listener and the held call are left in
  // listener_ and call_.
  std::unique_ptr<testing_support::StartedProgram> StartHeld(int ignored) {
    auto held =
        testing_support::StartHoldingCall(PREINSTALLER_EXE, tmp_ + "/", SYS_fsync, [ignored] {
          const rlimit noCore = {0, 0};  // SIGQUIT and SIGXCPU end it with a core dump
          if (::setrlimit(RLIMIT_CORE, &noCore) != 0) return false;
          return ignored == 0 || ::signal(ignored, SIG_IGN) != SIG_ERR;
        });
    auto program = std::move(held.program);
    listener_ = held.listener;
    EXPECT_GE(listener_, 0) << "no system-call filter";
    EXPECT_TRUE(testing_support::AwaitHeldCall(listener_, call_)) << "no flush came";
    const std::string flushed = "/proc/" + std::to_string(program->Pid()) + "/fd/" +
                                std::to_string(static_cast<int>(call_.arguments[0]));
    std::error_code error;
    EXPECT_EQ(fs::read_symlink(flushed, error), fs::path(Target("Setup.exe")));
    EXPECT_TRUE(fs::is_regular_file(Target("Setup.exe")));
    return program;
  }
  void TearDown() override {
    if (listener_ >= 0) ::close(listener_);
  }
  std::string Target(const std::string& name) const { return work_ + "/" + name; }

  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
  int listener_ = -1;
  HeldCall call_;
};

// The lowest real-time signal a program may handle whatever its C library: glibc keeps 32 and 33
// for itself, musl, which the stub may be linked against, 32 to 34. A signal that the stub's C
// library keeps ends it as SIGKILL does, with no chance to delete anything.
const int kFirstFreeRealTimeSignal = SIGRTMIN > 35 ? SIGRTMIN : 35;

TEST_F(InterruptedRun, SignalDeletesTheStartedOutputAndEndsTheRun) {
  const int signals[] = {
      SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
      SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  kFirstFreeRealTimeSignal,
      SIGRTMAX};
  for (const int signal : signals) {
    SCOPED_TRACE(std::string("signal ") + std::to_string(signal) + " " + ::strsignal(signal));
    fs::remove_all(tmp_);
    auto program = StartHeld(0);
    ASSERT_EQ(::kill(program->Pid(), signal), 0);
    const auto run = program->Finish();
    ::close(listener_);
    listener_ = -1;
    EXPECT_EQ(run.signal, signal) << "exit code " << run.exitCode << ", " << run.standardError;
    EXPECT_FALSE(fs::exists(Target("Setup.exe"))) << "the unfinished output stayed";
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      EXPECT_TRUE(fs::is_regular_file(Target(row.FileName))) << "row " << row.FileName;
    }
  }
}

TEST_F(InterruptedRun, SignalIgnoredAtStartStaysIgnored) {
  auto program = StartHeld(SIGTERM);
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);  // discarded at once, being ignored
  ASSERT_TRUE(testing_support::ReleaseHeldCall(listener_, call_));
  const auto run = program->Finish();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  EXPECT_EQ(testing_support::ReadFileBytes(Target("Setup.exe")),
            testing_support::ReadFileBytes(SECOND_STAGE_EXE));
  EXPECT_FALSE(testing_support::WaitForSecondStageReport(work_).empty());
}

// The handler deletes the name only while it holds the file the run created: a file put under
// the name meanwhile (here renamed over it, as another program would replace it) survives.
TEST_F(InterruptedRun, SignalLeavesAFilePutUnderTheNameSince) {
  auto program = StartHeld(0);
  const std::string replacement = Target("Setup.exe.new");
  testing_support::WriteFileBytes(replacement, {'n', 'e', 'w'});
  ASSERT_EQ(::rename(replacement.c_str(), Target("Setup.exe").c_str()), 0);
  ASSERT_EQ(::kill(program->Pid(), SIGTERM), 0);
  const auto run = program->Finish();
  EXPECT_EQ(run.signal, SIGTERM) << "exit code " << run.exitCode << ", " << run.standardError;
  ASSERT_TRUE(fs::is_regular_file(Target("Setup.exe")))
      << "the file put under the name was deleted";
  EXPECT_EQ(testing_support::ReadFileBytes(Target("Setup.exe")),
            (testing_support::Bytes{'n', 'e', 'w'}));
}

}  // namespace
