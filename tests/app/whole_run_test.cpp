// The whole run of the real pre-installer: the bundle written, Setup.ex_ expanded into the very
// program row 9 was made from, and that program started in the work folder; a Setup.ex_ that is
// no compressed file; and a Setup.exe left by an earlier run that cannot be replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/bundle_table.h"
#include "tests/app/bundle_files.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::WriteFileBytes;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

// Waits, a bounded time, until `path` holds at least `lines` CR LF lines; returns them.
std::vector<std::string> WaitForLines(const std::string& path, std::size_t lines) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::vector<std::string> got;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) {
      const Bytes bytes = ReadFileBytes(path);
      got = Split(std::string(bytes.begin(), bytes.end()), '\n');
      for (std::string& line : got) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      if (got.size() >= lines) return got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return got;
}

bool WaitForFile(const std::string& path) {
  return !WaitForLines(path, 1).empty();
}

class WholeRun : public ::testing::Test {
 protected:
  std::string Target(const std::string& name) const { return work_ + "/" + name; }
  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
};

TEST_F(WholeRun, SecondStageStartsInTheWorkFolder) {
  const auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");

  const std::vector<std::string> files = testing_support::BundleFiles();
  ASSERT_EQ(files.size(), app::BundleTable.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(Target(app::BundleTable[i].FileName)), ReadFileBytes(files[i]))
        << app::BundleTable[i].FileName;
  }
  EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes(SECOND_STAGE_EXE))
      << "Setup.exe is the program row 9 was packed from";

  const std::vector<std::string> report = WaitForLines(Target("Setup.log"), 9);
  ASSERT_EQ(report.size(), 9u) << "the second stage did not report in time";
  EXPECT_EQ(fs::path(report[0]), fs::canonical(work_)) << "its current directory";
  for (std::size_t row = 0; row < 8; ++row) {
    const std::string name = app::BundleTable[row].FileName;
    EXPECT_EQ(report[row + 1], "OK " + name + " " + std::to_string(fs::file_size(Target(name))));
  }
}

TEST_F(WholeRun, SetupThatIsNoCompressedFileLeavesNoProgramAndFailsQuietly) {
  const auto run = RunProgram(PREINSTALLER_PLAIN_SETUP_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "") << "a failed expansion or launch shows nothing";
  EXPECT_TRUE(fs::is_regular_file(Target("Setup.ex_")));
  EXPECT_FALSE(fs::exists(Target("Setup.exe")));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(Target("Setup.log")));
}

// A Setup.exe of an earlier run that the expansion cannot replace stays as it was, and it is the
// program that is launched.
TEST_F(WholeRun, OldSetupThatCannotBeReplacedIsKeptAndLaunched) {
  const std::string script = "#!/bin/sh\necho old >> launched.txt\n";
  struct Case {
    const char* name;
    std::function<std::function<void()>(const std::string&)> hold;  // returns the release
  } cases[] = {
      {"read-only",
       [](const std::string& exe) {
         fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_exec);
         return std::function<void()>([] {});
       }},
      {"open and locked by another process",
       [](const std::string& exe) {
         const int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
         return std::function<void()>([fd] { ::close(fd); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_);
    ASSERT_EQ(RunProgram(PREINSTALLER_EXE, tmp_ + "/").exitCode, 0);
    ASSERT_EQ(WaitForLines(Target("Setup.log"), 9).size(), 9u);
    fs::remove(Target("Setup.exe"));
    WriteFileBytes(Target("Setup.exe"), Bytes(script.begin(), script.end()));
    fs::permissions(Target("Setup.exe"), fs::perms::owner_all);
    const std::function<void()> release = c.hold(Target("Setup.exe"));

    const auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_TRUE(WaitForFile(Target("launched.txt"))) << "the old Setup.exe was not launched";
    release();
    EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), Bytes(script.begin(), script.end()));
  }
}

TEST_F(WholeRun, RunningSetupIsNotReplaced) {
  // A program that is running cannot be opened for writing: the expansion fails on it.
  ASSERT_EQ(RunProgram(PREINSTALLER_EXE, tmp_ + "/").exitCode, 0);
  ASSERT_EQ(WaitForLines(Target("Setup.log"), 9).size(), 9u);
  fs::remove(Target("Setup.exe"));
  fs::copy_file("/bin/sleep", Target("Setup.exe"));
  pid_t pid = -1;
  std::string exe = Target("Setup.exe");
  char seconds[] = "30";
  char* argv[] = {exe.data(), seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);

  const auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes("/bin/sleep"));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
