// A signal from outside that ends the run at the very moment Setup.exe is emptied or made, before
// the run has armed its deletion: the kernel holds the run's call (a system-call filter), the test
// does the call's work itself, sends the signal at its default disposition and only then lets the
// call return. The run leaves the old Setup.exe or none, never an emptied or cut one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/launched_programs.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::HeldCall;

TEST(SignalAtCreation, LeavesTheOldSetupOrNoneNeverACutOne) {
  const testing_support::TempFolder dir;
  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  const std::string setup = work + "/Setup.exe";
  const struct {
    const char* name;
    const char* before;  // "": no earlier run; else the mode the earlier run's folder is left with
    long call;           // the call held for Setup.exe
    bool truncate;       // the call's work, done by the test: emptying Setup.exe
  } cases[] = {
      {"emptied in place, in the run's own private folder", "0700", SYS_ftruncate, true},
      {"made anew, in a folder left open to others", "0755", SYS_flock, false},
      {"made, where there was none", "", SYS_flock, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp);
    if (*c.before != '\0') {
      ASSERT_EQ(testing_support::RunProgram(PREINSTALLER_EXE, tmp + "/").exitCode, 0);
      testing_support::WaitForLaunchedPrograms();
      fs::permissions(work, static_cast<fs::perms>(std::stoi(c.before, nullptr, 8)));
    }
    const testing_support::Bytes old =
        *c.before != '\0' ? testing_support::ReadFileBytes(setup) : testing_support::Bytes{};

    const auto held = testing_support::StartHoldingCall(PREINSTALLER_EXE, tmp + "/", c.call);
    const int listener = held.listener;
    ASSERT_GE(listener, 0) << "no system-call filter";
    testing_support::StartedProgram& program = *held.program;

    // The rows' calls run as they come; Setup.exe's is answered once the signal is sent.
    bool struck = false;
    HeldCall call;
    while (!struck && testing_support::AwaitHeldCall(listener, call)) {
      std::error_code error;
      const fs::path file =
          fs::read_symlink("/proc/" + std::to_string(call.pid) + "/fd/" +
                               std::to_string(static_cast<int>(call.arguments[0])),
                           error);
      if (file != fs::path(setup)) {
        ASSERT_TRUE(testing_support::ReleaseHeldCall(listener, call));
        continue;
      }
      if (c.truncate) {
        ASSERT_EQ(::truncate(setup.c_str(), 0), 0);
      }
      ASSERT_EQ(::kill(program.Pid(), SIGHUP), 0);
      // Refused when the signal has ended the run already: the call is gone with it.
      testing_support::AnswerHeldCall(listener, call, 0);
      struck = true;
    }
    const auto run = program.Finish();
    ::close(listener);
    ASSERT_TRUE(struck) << "Setup.exe's call never came";
    EXPECT_EQ(run.signal, SIGHUP) << "exit code " << run.exitCode << ", " << run.standardError;
    if (fs::exists(setup)) {
      EXPECT_FALSE(old.empty()) << "a Setup.exe where there was none";
      EXPECT_EQ(fs::file_size(setup), old.size()) << "a cut Setup.exe stayed";
      EXPECT_TRUE(testing_support::ReadFileBytes(setup) == old) << "Setup.exe changed";
    }
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      EXPECT_TRUE(fs::is_regular_file(work + "/" + row.FileName)) << "row " << row.FileName;
    }
  }
}

}  // namespace
