// A Setup.exe that is still running, a shell script here, is never rewritten by the next run: the
// script runs to its last line, the next run's expansion fails on it and launches it once more.
// The second stage logs "start PID" and "end PID" into events.txt in the work folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;

class RunningSetup : public ::testing::Test {
 protected:
  // The lines of events.txt, once it has `count` of them or after a bounded wait.
  std::vector<std::string> Events(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
      std::vector<std::string> lines;
      std::error_code error;
      if (fs::exists(work_ + "/events.txt", error)) {
        const auto bytes = ReadFileBytes(work_ + "/events.txt");
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
      if (lines.size() >= count || std::chrono::steady_clock::now() > deadline) return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::string Box(const std::string& className, const std::string& secondLine) const {
    return testing_support::ErrorBox(
        className, fs::path(PREINSTALLER_SLOW_SETUP_EXE).filename().string(), secondLine);
  }

  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
};

// The pre-installer of another version runs while the first one's script waits: it cannot
// replace the running Setup.exe and launches it again; both scripts reach their last line, and
// the other version never runs.
TEST_F(RunningSetup, NextRunLaunchesTheRunningScriptAgainAndBothEnd) {
  ::setenv("SETUP_PAUSE", "2", 1);
  auto run = RunProgram(PREINSTALLER_SLOW_SETUP_EXE, tmp_ + "/");
  ASSERT_EQ(run.exitCode, 0) << run.standardError;
  const std::vector<std::string> started = Events(1);
  ASSERT_EQ(started.size(), 1u) << "the script did not start";
  ASSERT_EQ(started[0].rfind("start ", 0), 0u) << started[0];

  run = RunProgram(PREINSTALLER_OTHER_SETUP_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");

  std::vector<std::string> events = Events(4);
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

// Runs started four at a time into one work folder, three of the slow version and one of the
// other. A run may lose a row or the expansion's input to another one that holds it (the box,
// exit 1); every run that launched started a script, every slow script that started reached its
// end, and the other version ran only where no slow script was running.
TEST_F(RunningSetup, ConcurrentRunsEveryStartHasItsEnd) {
  ::setenv("SETUP_PAUSE", "0.3", 1);
  constexpr int kRounds = 5;
  constexpr int kAtOnce = 4;
  int launched = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<testing_support::ProgramRun> runs(kAtOnce);
    std::vector<std::thread> threads;
    for (int i = 0; i < kAtOnce; ++i) {
      const char* program =
          i == kAtOnce - 1 ? PREINSTALLER_OTHER_SETUP_EXE : PREINSTALLER_SLOW_SETUP_EXE;
      threads.emplace_back(
          [&run = runs[i], program, this] { run = RunProgram(program, tmp_ + "/"); });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& run : runs) {
      if (run.exitCode == 0) {
        EXPECT_EQ(run.standardError, "");
        ++launched;
        continue;
      }
      EXPECT_EQ(run.exitCode, 1) << "signal " << run.signal;
      const auto has = [&run](const std::string& text) {
        return run.standardError.find(text) != std::string::npos;
      };
      const bool lostARow = has("Exception EFCreateError");
      const bool noProgramYet =
          has("Exception EOSError") && has("Kann Programm " + work_ + "/Setup.exe nicht starten.");
      EXPECT_TRUE(lostARow || noProgramYet) << run.standardError;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(launched, 0);

  // Each launch logs one line at its start, and a slow script one more at its end.
  std::vector<std::string> events;
  for (std::size_t count = static_cast<std::size_t>(launched);; ++count) {
    events = Events(count);
    const auto starts = std::count_if(events.begin(), events.end(), [](const std::string& line) {
      return line.rfind("start ", 0) == 0;
    });
    if (events.size() < count || count >= static_cast<std::size_t>(launched + starts)) break;
  }
  std::map<std::string, int> open;  // started and not yet ended, by process id
  int starts = 0, ends = 0, others = 0;
  for (const std::string& line : events) {
    if (line.rfind("start ", 0) == 0) {
      ++starts;
      ++open[line.substr(6)];
    } else if (line.rfind("end ", 0) == 0) {
      ++ends;
      EXPECT_EQ(open[line.substr(4)]--, 1) << "an end without its start: " << line;
    } else if (line.rfind("other ", 0) == 0) {
      ++others;
    } else {
      ADD_FAILURE() << "a line of no kind: " << line;
    }
  }
  EXPECT_EQ(starts + others, launched) << "a launched run started no script, or one more";
  EXPECT_EQ(ends, starts) << "a script did not reach its last line";
}

}  // namespace
