// The whole run of the real pre-installer: the bundle written, Setup.ex_ expanded into the very
// program row 9 was made from, and that program started in the work folder; a Setup.ex_ that is
// no compressed file; and a Setup.exe left by an earlier run that cannot be replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/launched_programs.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::WriteFileBytes;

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

  // Each row by its name: the file the build embedded for it and, for the sample's plain rows,
  // the sample's file of that name.
  const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  ASSERT_EQ(manifest.size(), bundle::BundleTable.size());
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    SCOPED_TRACE(row.FileName);
    const auto built = manifest.find(row.FileName);
    ASSERT_NE(built, manifest.end()) << "a row the build does not embed";
    const Bytes written = ReadFileBytes(Target(row.FileName));
    EXPECT_EQ(written, ReadFileBytes(built->second.file));
    if (row.Form == bundle::RowForm::Plain) {
      EXPECT_EQ(written, ReadFileBytes(std::string(PREINSTALLER_SAMPLE_DIR) + "/" + row.FileName))
          << "not the sample's file of this name";
    }
  }
  EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes(SECOND_STAGE_EXE))
      << "Setup.exe is the program row 9 was packed from";

  const std::vector<std::string> listed = testing_support::SampleListedFiles();
  ASSERT_FALSE(listed.empty());
  const std::vector<std::string> report = testing_support::WaitForSecondStageReport(work_);
  ASSERT_EQ(report.size(), listed.size() + 1) << "no report in time, or not one line per file";
  EXPECT_EQ(fs::path(report[0]), fs::canonical(work_)) << "its current directory";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(report[i + 1],
              "OK " + listed[i] + " " + std::to_string(fs::file_size(Target(listed[i]))));
  }
}

// Started with one of its standard descriptors closed, the run writes the bundle, expands and
// launches all the same: the second stage reports from the work folder. With standard error
// closed, a run that ends with the error box writes it into none of its files.
TEST_F(WholeRun, StandardDescriptorClosedAtStart) {
  for (const int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    fs::remove_all(tmp_);
    const auto run = testing_support::RunProgramPrepared(PREINSTALLER_EXE, tmp_ + "/",
                                                         [closed] { return ::close(closed) == 0; });
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes(SECOND_STAGE_EXE));
    const std::vector<std::string> report = testing_support::WaitForSecondStageReport(work_);
    ASSERT_FALSE(report.empty()) << "the second stage did not start";
    EXPECT_EQ(fs::path(report[0]), fs::canonical(work_));
  }

  fs::remove_all(tmp_);
  const auto run = testing_support::RunProgramPrepared(PREINSTALLER_PLAIN_SETUP_EXE, tmp_ + "/",
                                                       [] { return ::close(2) == 0; });
  EXPECT_EQ(run.exitCode, 1);
  for (const auto& entry : fs::recursive_directory_iterator(tmp_)) {
    if (!entry.is_regular_file()) continue;
    const Bytes bytes = ReadFileBytes(entry.path().string());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("Anwendungsfehler"), std::string::npos)
        << entry.path();
  }
}

// The flush of the expanded Setup.exe fails in the kernel itself. A flush that failed is a failed
// expansion: with no old Setup.exe there, the output is removed and the failed launch shows the
// box. A file system that cannot sync the file at all (EINVAL, ENOTSUP) loses nothing: the
// expansion stands and the second stage starts.
TEST_F(WholeRun, FlushFailingInTheKernel) {
  const struct {
    const char* name;
    int error;
    bool expanded;
  } cases[] = {
      {"EIO", EIO, false},
      {"ENOSPC", ENOSPC, false},
      {"EINVAL", EINVAL, true},
      {"ENOTSUP", ENOTSUP, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_);
    const int error = c.error;
    const auto run = testing_support::RunProgramPrepared(PREINSTALLER_EXE, tmp_ + "/", [error] {
      return testing_support::FailSystemCall(SYS_fsync, error);
    });
    ASSERT_NE(run.exitCode, 126) << "no system-call filter";
    if (c.expanded) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.standardError, "");
      EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes(SECOND_STAGE_EXE));
      EXPECT_FALSE(testing_support::WaitForSecondStageReport(work_).empty());
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.standardError, testing_support::ErrorBox(
                                       "EOSError", fs::path(PREINSTALLER_EXE).filename().string(),
                                       "Kann Programm " + Target("Setup.exe") + " nicht starten."));
      EXPECT_FALSE(fs::exists(Target("Setup.exe"))) << "the unflushed output stayed";
      EXPECT_TRUE(fs::is_regular_file(Target("Setup.lst"))) << "the rows stay";
    }
  }
}

// A temporary folder given relative to the current one, whose two-character parent is missing:
// both are made, and the run goes on as in any other folder.
TEST_F(WholeRun, ShortMissingParentsAreMade) {
  fs::create_directories(tmp_);
  const std::string here = tmp_;
  const auto run = testing_support::RunProgramPrepared(
      PREINSTALLER_EXE, "ab/c/", [&here] { return ::chdir(here.c_str()) == 0; });
  EXPECT_EQ(run.exitCode, 0) << run.standardError;
  const std::string work = tmp_ + "/ab/c/Inst-Setup_Zandro";
  EXPECT_EQ(ReadFileBytes(work + "/Setup.exe"), ReadFileBytes(SECOND_STAGE_EXE));
  EXPECT_FALSE(testing_support::WaitForSecondStageReport(work).empty());
}

// A Setup.ex_ that cannot be expanded leaves no Setup.exe, and the launch that finds none is
// reported with the error box.
TEST_F(WholeRun, SetupThatCannotBeExpandedLeavesNoProgramAndIsReported) {
  const struct {
    const char* name;
    const char* program;
  } cases[] = {{"no compressed file", PREINSTALLER_PLAIN_SETUP_EXE},
               {"cut short inside its stream", PREINSTALLER_CUT_SETUP_EXE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_);
    const auto run = RunProgram(c.program, tmp_ + "/");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, testing_support::ErrorBox(
                                     "EOSError", fs::path(c.program).filename().string(),
                                     "Kann Programm " + Target("Setup.exe") + " nicht starten."));
    EXPECT_TRUE(fs::is_regular_file(Target("Setup.ex_")));
    EXPECT_FALSE(fs::exists(Target("Setup.exe")));
    testing_support::WaitForLaunchedPrograms();  // had anything been started, it is done now
    EXPECT_FALSE(fs::exists(Target("Setup.log")));
  }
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
      {"held open by another process, with the shared lock of a running program",
       [](const std::string& exe) {
         const int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
         return std::function<void()>([fd] { ::close(fd); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(tmp_);
    ASSERT_EQ(RunProgram(PREINSTALLER_EXE, tmp_ + "/").exitCode, 0);
    ASSERT_FALSE(testing_support::WaitForSecondStageReport(work_).empty());
    fs::remove(Target("Setup.exe"));
    WriteFileBytes(Target("Setup.exe"), Bytes(script.begin(), script.end()));
    fs::permissions(Target("Setup.exe"), fs::perms::owner_all);
    const std::function<void()> release = c.hold(Target("Setup.exe"));

    const auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    testing_support::WaitForLaunchedPrograms();
    EXPECT_EQ(testing_support::ReadFileText(Target("launched.txt")), "old\n")
        << "the old Setup.exe was not launched, or more than once";
    release();
    EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), Bytes(script.begin(), script.end()));
  }
}

TEST_F(WholeRun, RunningSetupIsNotReplaced) {
  // A program that is running cannot be opened for writing: the expansion fails on it.
  ASSERT_EQ(RunProgram(PREINSTALLER_EXE, tmp_ + "/").exitCode, 0);
  ASSERT_FALSE(testing_support::WaitForSecondStageReport(work_).empty());
  fs::remove(Target("Setup.exe"));
  fs::copy_file("/bin/sleep", Target("Setup.exe"));
  pid_t pid = -1;
  std::string exe = Target("Setup.exe");
  char seconds[] = "infinity";  // until the test ends it
  char* argv[] = {exe.data(), seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);

  const auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Target("Setup.exe")), ReadFileBytes("/bin/sleep"));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
