// The built pre-installer end to end, with TMPDIR pointing into a fresh test folder: the bundle
// on disk, a second run, the command name, a work folder that is in the way or planted, and a
// bundle that lacks a resource.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ErrorBox;
using testing_support::ReadFileBytes;
using testing_support::RunProgram;
using testing_support::WriteFileBytes;

class Preinstaller : public ::testing::Test {
 protected:
  std::string Target(const char* fileName) const { return work_ + "/" + fileName; }
  // The first `rows` rows of the table are on disk, each the file the build embedded for it.
  void ExpectRowsOnDisk(std::size_t rows) const {
    const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
    ASSERT_EQ(manifest.size(), bundle::BundleTable.size());
    for (std::size_t i = 0; i < rows; ++i) {
      const char* name = bundle::BundleTable[i].FileName;
      ASSERT_TRUE(fs::is_regular_file(Target(name))) << name;
      ASSERT_EQ(manifest.count(name), 1u) << name;
      EXPECT_EQ(ReadFileBytes(Target(name)), ReadFileBytes(manifest.at(name).file)) << name;
    }
  }
  // The launched second stage runs on its own: let it end, with its report, before the folder is
  // changed or removed under it.
  void AwaitSecondStage() const {
    EXPECT_FALSE(testing_support::WaitForSecondStageReport(work_).empty())
        << "the second stage did not report";
    fs::remove(Target("Setup.log"));
  }
  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "user/tmp";  // missing parents
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
};

TEST_F(Preinstaller, WritesTheBundleAndReplacesItOnTheNextRun) {
  auto run = RunProgram(PREINSTALLER_EXE, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
  ExpectRowsOnDisk(bundle::BundleTable.size());
  EXPECT_EQ(fs::status(work_).permissions(), fs::perms::owner_all);
  AwaitSecondStage();

  WriteFileBytes(Target("Zandro.ex_"), Bytes(3 * fs::file_size(Target("Zandro.ex_")), 0xEE));
  WriteFileBytes(Target("ReadMe.txt"), {});
  const Bytes stray = {'m', 'i', 'n', 'e'};
  WriteFileBytes(Target("Notes.txt"), stray);
  run = RunProgram(PREINSTALLER_EXE, tmp_);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
  ExpectRowsOnDisk(bundle::BundleTable.size());
  EXPECT_EQ(ReadFileBytes(Target("Notes.txt")), stray) << "other files stay";
  AwaitSecondStage();
}

TEST_F(Preinstaller, CommandNameIsTheTitleWhileItRuns) {
  // A plain file in the work folder's place makes the run end with the error box. Its write to
  // standard error is held by a system-call filter: once it is heard of, the title is set long
  // before, and the process is still there to be read.
  fs::create_directories(tmp_);
  WriteFileBytes(work_, {'x'});
  const auto held = testing_support::StartHoldingCall(PREINSTALLER_EXE, tmp_, SYS_write);
  const int listener = held.listener;
  ASSERT_GE(listener, 0) << "no system-call filter";

  std::string name;
  testing_support::HeldCall call;
  while (testing_support::AwaitHeldCall(listener, call)) {
    if (name.empty() && call.arguments[0] == 2) {
      name = testing_support::ReadFileText("/proc/" + std::to_string(call.pid) + "/comm");
    }
    ASSERT_TRUE(testing_support::ReleaseHeldCall(listener, call));
  }
  ::close(listener);
  EXPECT_EQ(name, "Setup_Zandro\n");
  EXPECT_EQ(held.program->Finish().exitCode, 1);
}

TEST_F(Preinstaller, WorkFolderInTheWayOrPlantedIsRefused) {
  const std::string elsewhere = dir_ / "elsewhere";
  const struct {
    const char* name;
    void (*plant)(const std::string& work, const std::string& elsewhere);
    std::string why;  // the cause the message names, after the sentence on the file
    bool needsRoot;
  } cases[] = {
      {"a plain file", [](const std::string& w, const std::string&) { WriteFileBytes(w, {'x'}); },
       "", false},
      {"a link to someone's folder",
       [](const std::string& w, const std::string& e) { fs::create_directory_symlink(e, w); },
       " ist ein symbolischer Link", false},
      {"a group-writable folder",
       [](const std::string& w, const std::string&) {
         fs::create_directory(w);
         fs::permissions(w, static_cast<fs::perms>(0775));
       },
       " ist für andere Benutzer beschreibbar (Modus 0775)", false},
      {"another user's folder",
       [](const std::string& w, const std::string&) {
         fs::create_directory(w);
         fs::permissions(w, fs::perms::owner_all);
         ASSERT_EQ(::chown(w.c_str(), 65534, 65534), 0);
       },
       " gehört einem anderen Benutzer (UID 65534)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    fs::remove_all(dir_ / "user");
    fs::remove_all(elsewhere);
    fs::create_directories(tmp_);
    fs::create_directories(elsewhere);
    c.plant(work_, elsewhere);
    const auto run = RunProgram(PREINSTALLER_EXE, tmp_);
    EXPECT_EQ(run.exitCode, 1);
    const std::string cause = c.why.empty() ? "" : ". Der Arbeitsordner " + work_ + c.why;
    EXPECT_EQ(run.standardError,
              ErrorBox("EFCreateError", "preinstaller",
                       "Kann Datei " + work_ + "/Zandro.ex_ nicht erstellen" + cause + "."));
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing written through the link";
    if (fs::is_directory(work_)) {
      EXPECT_TRUE(fs::is_empty(work_));
    }
  }
}

TEST_F(Preinstaller, MissingResourceStopsAfterTheRowsBeforeIt) {
  const auto run = RunProgram(PREINSTALLER_PARTIAL_EXE, tmp_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError,
            ErrorBox("EResNotFound", fs::path(PREINSTALLER_PARTIAL_EXE).filename(),
                     "Ressource Test3 nicht gefunden."));
  ExpectRowsOnDisk(2);
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(work_))
    entries += entry.path().filename() != ".lock";
  EXPECT_EQ(entries, 2u) << "nothing after row 2 but the run's lock file";
}

}  // namespace
