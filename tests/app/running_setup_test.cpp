// A Setup.exe that is still running, a shell script here, is never rewritten by the next run: the
// script runs to its last line, the next run's expansion fails on it and launches it once more.
// The second stage logs "start PID" and "end PID" into events.txt in the work folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/file_events.h"
#include "tests/support/launched_programs.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;

class RunningSetup : public ::testing::Test {
 protected:
  // The slow scripts that start from now on run until Release.
  void Hold() {
    gate_ = ::open(gatePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(gate_, 0);
    ASSERT_EQ(::flock(gate_, LOCK_EX), 0);
    ::setenv("SETUP_GATE", gatePath_.c_str(), 1);
  }
  void Release() {
    if (gate_ >= 0) ::close(gate_);
    gate_ = -1;
  }
  void TearDown() override {
    Release();
    testing_support::WaitForLaunchedPrograms();
  }
  // The lines of events.txt as they are now.
  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    std::istringstream in(testing_support::ReadFileText(work_ + "/events.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The lines of events.txt once it has `count` of them, however long the scripts take.
  std::vector<std::string> Events(std::size_t count) const {
    std::vector<std::string> lines;
    testing_support::WaitForChange(work_, [&] { return (lines = Events()).size() >= count; });
    return lines;
  }
  // Runs each of `programs` at once, each from a thread of its own, and returns their ends.
  std::vector<testing_support::ProgramRun> RunAtOnce(const std::vector<const char*>& programs) {
    std::vector<testing_support::ProgramRun> runs(programs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      threads.emplace_back(
          [&run = runs[i], program = programs[i], this] { run = RunProgram(program, tmp_ + "/"); });
    }
    for (auto& thread : threads) thread.join();
    return runs;
  }
  // The scripts' lines of events.txt once they have all ended: each launch logs one line at its
  // start ("start PID", or "other PID" for the other version), and a slow script one more at its
  // end, which must follow a start of the same process.
  struct Tally {
    int starts = 0, ends = 0, others = 0;
  };
  Tally CountEvents() const {
    testing_support::WaitForLaunchedPrograms();
    Tally tally;
    std::map<std::string, int> open;  // started and not yet ended, by process id
    for (const std::string& line : Events()) {
      if (line.rfind("start ", 0) == 0) {
        ++tally.starts;
        ++open[line.substr(6)];
      } else if (line.rfind("end ", 0) == 0) {
        ++tally.ends;
        EXPECT_EQ(open[line.substr(4)]--, 1) << "an end without its start: " << line;
      } else if (line.rfind("other ", 0) == 0) {
        ++tally.others;
      } else {
        ADD_FAILURE() << "a line of no kind: " << line;
      }
    }
    return tally;
  }
  std::string Box(const std::string& className, const std::string& secondLine) const {
    return testing_support::ErrorBox(
        className, fs::path(PREINSTALLER_SLOW_SETUP_EXE).filename().string(), secondLine);
  }

  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
  const std::string gatePath_ = dir_ / "gate";
  int gate_ = -1;
};

// The pre-installer of another version runs while the first one's script waits: it cannot
// replace the running Setup.exe and launches it again; both scripts reach their last line, and
// the other version never runs.
TEST_F(RunningSetup, NextRunLaunchesTheRunningScriptAgainAndBothEnd) {
  Hold();
  auto run = RunProgram(PREINSTALLER_SLOW_SETUP_EXE, tmp_ + "/");
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> started = Events(1);
  ASSERT_EQ(started.size(), 1u) << "the script did not start";
  ASSERT_EQ(started[0].rfind("start ", 0), 0u) << started[0];

  run = RunProgram(PREINSTALLER_OTHER_SETUP_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
  // The relaunched script has started too before the two are let go.
  ASSERT_EQ(Events(2).size(), 2u);
  Release();
  testing_support::WaitForLaunchedPrograms();

  std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 4u) << "a script did not reach its last line";
  const std::string first = started[0].substr(6);
  EXPECT_EQ(events[0], "start " + first);
  EXPECT_EQ(events[1].rfind("start ", 0), 0u) << "the running one launched again: " << events[1];
  const std::string second = events[1].substr(6);
  std::sort(events.begin() + 2, events.end());
  std::vector<std::string> ends = {"end " + first, "end " + second};
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()), ends);
  EXPECT_EQ(ReadFileBytes(work_ + "/Setup.exe"), ReadFileBytes(SLOW_SETUP_SCRIPT))
      << "the running Setup.exe was replaced";
}

// Ten runs started at once into a work folder that is not there yet. Each waits until the one
// before it has launched, so none loses a row or the expansion's input to another: every run
// exits 0. The first one's script still runs when the others come, and each of them launches it
// again; every script that started reaches its last line, so none ran from a Setup.exe being
// written.
TEST_F(RunningSetup, TenStartsAtOnceEachLaunchTheOneSetup) {
  Hold();
  const auto runs = RunAtOnce(std::vector<const char*>(10, PREINSTALLER_SLOW_SETUP_EXE));
  int launched = 0;
  for (const auto& run : runs) {
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    launched += run.exitCode == 0;
  }
  EXPECT_EQ(ReadFileBytes(work_ + "/Setup.exe"), ReadFileBytes(SLOW_SETUP_SCRIPT))
      << "Setup.exe is not the whole script";
  Release();
  const Tally tally = CountEvents();
  EXPECT_GE(tally.starts, 1) << "no second stage started";
  EXPECT_EQ(tally.starts, launched) << "a launched run started no script, or one more";
  EXPECT_EQ(tally.ends, tally.starts) << "a script did not reach its last line";
}

// Runs started four at a time into one work folder, three of the slow version and one of the
// other. Each waits for the one before it to have launched, so every run exits 0; every run
// started a script, every slow script that started reached its end, and the other version ran
// only where no slow script was running.
TEST_F(RunningSetup, ConcurrentRunsEveryStartHasItsEnd) {
  constexpr int kRounds = 5;
  int launched = 0;
  for (int round = 0; round < kRounds; ++round) {
    // The slow scripts of a round run until all of its runs are done.
    Hold();
    for (const auto& run : RunAtOnce({PREINSTALLER_SLOW_SETUP_EXE, PREINSTALLER_SLOW_SETUP_EXE,
                                      PREINSTALLER_SLOW_SETUP_EXE, PREINSTALLER_OTHER_SETUP_EXE})) {
      EXPECT_EQ(run.exitCode, 0) << run.standardError;
      EXPECT_EQ(run.standardError, "");
      launched += run.exitCode == 0;
    }
    Release();
  }
  ASSERT_GT(launched, 0);
  const Tally tally = CountEvents();
  EXPECT_EQ(tally.starts + tally.others, launched)
      << "a launched run started no script, or one more";
  EXPECT_EQ(tally.ends, tally.starts) << "a script did not reach its last line";
}

}  // namespace
