// The real pre-installer, run by root with TMPDIR on a folder that everyone may write (no sticky
// bit), against a second, unprivileged user who renames the work folder away during the run and
// puts a link to a folder of his own, with his own Setup.exe, in its place. Whenever he strikes,
// his program must never be started.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/file_events.h"
#include "tests/support/launched_programs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr int kRuns = 30;

// Starts the other user's process: it waits for the work folder to appear, waits `delay` more,
// then swaps the folder for a link to `planted`, and ends.
pid_t StartSwapper(const std::string& work, const std::string& moved, const std::string& planted,
                   std::chrono::microseconds delay) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) ::_exit(2);
  if (!testing_support::WaitForPath(work)) ::_exit(3);
  std::this_thread::sleep_for(delay);
  if (::rename(work.c_str(), moved.c_str()) != 0) ::_exit(4);
  ::_exit(::symlink(planted.c_str(), work.c_str()) == 0 ? 0 : 5);
}

TEST(PlantedLaunch, AnotherUserSwappingTheWorkFolderNeverGetsHisProgramStarted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a second user";
  const testing_support::TempFolder dir;
  fs::permissions(dir.Path(), static_cast<fs::perms>(0755));
  const std::string shared = dir / "shared";
  const std::string planted = dir / "planted";
  const std::string marker = dir / "planted-ran";
  const std::string work = shared + "/Inst-Setup_Zandro";
  fs::create_directory(shared);
  fs::permissions(shared, static_cast<fs::perms>(0777));
  fs::create_directory(planted);
  std::ofstream(planted + "/Setup.exe") << "#!/bin/sh\ntouch '" << marker << "'\n";
  fs::permissions(planted + "/Setup.exe", static_cast<fs::perms>(0755));
  ASSERT_EQ(::chown(planted.c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(::chown((planted + "/Setup.exe").c_str(), kOtherUser, kOtherUser), 0);

  // How long an undisturbed run takes: the swaps are spread over it.
  const auto start = Clock::now();
  ASSERT_EQ(testing_support::RunProgram(PREINSTALLER_EXE, shared + "/").exitCode, 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  testing_support::WaitForLaunchedPrograms();
  ASSERT_TRUE(fs::exists(work + "/Setup.log"));

  int oursStarted = 0, refused = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    for (const auto& entry : fs::directory_iterator(shared)) fs::remove_all(entry.path());
    const std::string moved = shared + "/moved";
    const pid_t swapper = StartSwapper(work, moved, planted, span * run / kRuns);
    ASSERT_GT(swapper, 0);
    const auto result = testing_support::RunProgram(PREINSTALLER_EXE, shared + "/");
    int status = 0;
    ASSERT_EQ(::waitpid(swapper, &status, 0), swapper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swap did not happen";
    if (result.exitCode == 0) {
      // Launched after the swap: ours, in the folder the run wrote, now at its new name, where
      // the second stage writes its report (it names its files relative to its current folder).
      testing_support::WaitForLaunchedPrograms();
      EXPECT_TRUE(fs::exists(moved + "/Setup.log")) << "our Setup.exe did not report";
      ++oursStarted;
    } else {
      EXPECT_EQ(result.exitCode, 1) << result.standardError;
      ++refused;
    }
    testing_support::WaitForLaunchedPrograms();  // a program started by mistake has run now
    ASSERT_FALSE(fs::exists(marker)) << "the other user's Setup.exe was started as root";
  }
  std::printf("%d runs: %d launched our Setup.exe, %d refused\n", kRuns, oursStarted, refused);
  EXPECT_GT(oursStarted, 0) << "no swap struck between the check and the launch";
}

}  // namespace
