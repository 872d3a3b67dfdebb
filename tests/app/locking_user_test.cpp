// Another local user who holds a lock on a file of the run's work folder, which an older build or
// the user left open to others (mode 0755): an exclusive lock on Setup.exe, a shared one on it, a
// shared one on a row. Neither user is root. The run makes the folder private and makes the files
// it finds anew, so that each lock stays on an old file that no longer has a name: the run writes
// fresh files, exits 0 and starts the new Setup.exe, never the old one. A lock on the folder itself
// holds no run either.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/launched_programs.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;

constexpr uid_t kUser = 64999;      // the one who runs the installer
constexpr uid_t kAttacker = 65534;  // nobody

// A copy of the pre-installer that the user can start: the build's may lie in a folder that only
// root can enter (a clone in a private temporary folder).
std::string StartableCopy(const fs::path& folder) {
  const fs::path copy = folder / "preinstaller";
  fs::copy_file(PREINSTALLER_EXE, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, static_cast<fs::perms>(0755));
  return copy.string();
}

bool BecomeUser() {
  return ::setgroups(0, nullptr) == 0 && ::setgid(kUser) == 0 && ::setuid(kUser) == 0;
}

// The other user's `flock` on a file, held until Release: it reads its standard input, a pipe
// that only Release closes, so that it holds the lock however long the run takes.
class LockHolder {
 public:
  LockHolder(const std::string& mode, const std::string& file) {
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    const std::string reuid = "--reuid=" + std::to_string(kAttacker);
    const std::string regid = "--regid=" + std::to_string(kAttacker);
    std::vector<std::string> words = {
        "setpriv", reuid, regid, "--clear-groups",         "flock", mode,
        file,      "sh",  "-c",  "echo locked && exec cat"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/usr/bin/setpriv", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    // "locked" comes once flock holds the lock: the event the run is started on.
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(output[0], &c, 1) == 1) said += c;
    ::close(output[0]);
    locked_ = said == "locked\n";
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Release(); }

  bool Locked() const { return locked_; }
  // What the holder's descriptors name that lies in `folder`, as /proc shows them ("... (deleted)"
  // for a file whose name is gone).
  std::vector<std::string> OpenIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd")) {
      std::error_code error;
      const std::string target = fs::read_symlink(fd.path(), error).string();
      if (!error && target.rfind(folder + "/", 0) == 0) names.push_back(target);
    }
    return names;
  }
  // Ends the hold; true when flock ended as it should, with the end of its input.
  bool Release() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return false;
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;  // the holder's standard input
  bool locked_ = false;
};

TEST(LockingUser, ALockOnAFileOfAFolderOpenToOthersHoldsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users who are not root";
  const testing_support::TempFolder dir;
  fs::permissions(dir.Path(), static_cast<fs::perms>(0755));
  const std::string preinstaller = StartableCopy(dir.Path());
  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  const std::string oldRan = work + "/old-ran";
  const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);

  const struct {
    const char* mode;
    std::string file;
  } attacks[] = {{"-x", "Setup.exe"}, {"-s", "Setup.exe"}, {"-s", "Zandro.ex_"}};
  for (const auto& attack : attacks) {
    SCOPED_TRACE(std::string("flock ") + attack.mode + " " + attack.file);
    fs::remove_all(tmp);
    fs::create_directory(tmp);
    ASSERT_EQ(::chown(tmp.c_str(), kUser, kUser), 0);
    fs::permissions(tmp, static_cast<fs::perms>(0755));
    // An earlier run's folder, left open to others with its files readable, and an old second
    // stage that says when it runs.
    ASSERT_EQ(testing_support::RunProgramPrepared(preinstaller, tmp + "/", BecomeUser).exitCode, 0);
    ASSERT_FALSE(testing_support::WaitForSecondStageReport(work).empty());
    const std::string setup = work + "/Setup.exe";
    fs::remove(work + "/Setup.log");  // the report of that run
    {
      const std::string script = "#!/bin/sh\ntouch '" + oldRan + "'\n";
      testing_support::WriteFileBytes(setup, testing_support::Bytes(script.begin(), script.end()));
    }
    ASSERT_EQ(::chown(setup.c_str(), kUser, kUser), 0);
    for (const auto& entry : fs::directory_iterator(work)) {
      fs::permissions(entry.path(), static_cast<fs::perms>(0755));
    }
    fs::permissions(work, static_cast<fs::perms>(0755));
    struct stat before {};
    ASSERT_EQ(::stat((work + "/" + attack.file).c_str(), &before), 0);

    LockHolder holder(attack.mode, work + "/" + attack.file);
    ASSERT_TRUE(holder.Locked()) << "the other user could not lock the file";
    const auto run = testing_support::RunProgramPrepared(preinstaller, tmp + "/", BecomeUser);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    // The lock is still held, on the old file, whose name is gone.
    EXPECT_EQ(holder.OpenIn(work),
              std::vector<std::string>{work + "/" + attack.file + " (deleted)"});
    EXPECT_TRUE(holder.Release());

    EXPECT_EQ(fs::status(work).permissions(), fs::perms::owner_all) << "not made private";
    struct stat after {};
    ASSERT_EQ(::stat((work + "/" + attack.file).c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "the found file was reused";
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      EXPECT_TRUE(ReadFileBytes(work + "/" + row.FileName) ==
                  ReadFileBytes(manifest.at(row.FileName).file))
          << row.FileName << " not written whole";
    }
    EXPECT_TRUE(ReadFileBytes(setup) == ReadFileBytes(SECOND_STAGE_EXE)) << "not the new Setup.exe";
    EXPECT_FALSE(testing_support::WaitForSecondStageReport(work).empty()) << "nothing started";
    EXPECT_FALSE(fs::exists(oldRan)) << "the old Setup.exe was started";
  }
}

// The other user opened the folder itself while it was open to others and holds an exclusive
// lock on it, which he keeps after the folder is made private. The runs do not lock the folder but
// a file in it that no one else can open: ten of them started together wait for each other, not
// for him, and each exits 0.
TEST(LockingUser, ALockOnTheFolderItselfHoldsNoRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users who are not root";
  const testing_support::TempFolder dir;
  fs::permissions(dir.Path(), static_cast<fs::perms>(0755));
  const std::string preinstaller = StartableCopy(dir.Path());
  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  fs::create_directory(tmp);
  ASSERT_EQ(::chown(tmp.c_str(), kUser, kUser), 0);
  fs::permissions(tmp, static_cast<fs::perms>(0755));
  ASSERT_EQ(testing_support::RunProgramPrepared(preinstaller, tmp + "/", BecomeUser).exitCode, 0);
  testing_support::WaitForLaunchedPrograms();
  fs::permissions(work, static_cast<fs::perms>(0755));

  LockHolder holder("-x", work);
  ASSERT_TRUE(holder.Locked()) << "the other user could not lock the folder";
  std::vector<testing_support::ProgramRun> runs(10);
  std::vector<std::thread> threads;
  for (auto& run : runs) {
    threads.emplace_back([&run, &tmp, &preinstaller] {
      run = testing_support::RunProgramPrepared(preinstaller, tmp + "/", BecomeUser);
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& run : runs) {
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
  }
  EXPECT_TRUE(holder.Release()) << "his lock did not last";
  EXPECT_EQ(fs::status(work).permissions(), fs::perms::owner_all) << "not made private";
  EXPECT_TRUE(ReadFileBytes(work + "/Setup.exe") == ReadFileBytes(SECOND_STAGE_EXE))
      << "Setup.exe is not whole";
  testing_support::WaitForLaunchedPrograms();
}

}  // namespace
