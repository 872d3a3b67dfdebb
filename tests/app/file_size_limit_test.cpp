// The real pre-installer under a real file-size limit, with SIGXFSZ at its default disposition as
// the starting shell leaves it: a write past the limit fails as a write, the run ends with the
// error box and exit code 1, and no cut Setup.exe is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bundle_table.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct LimitedRun {
  bool exited = false;  // false: ended by a signal, or still running at the time limit
  int exitCode = -1;
  int signal = 0;
  std::string standardError;
};

// Runs `program` with TMPDIR set and RLIMIT_FSIZE at `limit` bytes, set in the child itself
// between fork and exec; every signal keeps the disposition this process has.
LimitedRun RunWithFileSizeLimit(const std::string& program, const std::string& tmpdir,
                                rlim_t limit) {
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    if (std::strncmp(*v, "TMPDIR=", 7) != 0) variables.emplace_back(*v);
  }
  variables.push_back("TMPDIR=" + tmpdir);
  std::vector<char*> envp;
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  LimitedRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 2);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    const struct rlimit rl = {limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) ::_exit(120);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(121);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd wait = {fds[0], POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.standardError.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

std::string BoxText(const std::string& className, const std::string& message) {
  return "Anwendungsfehler\nException " + className + " im Modul " +
         fs::path(PREINSTALLER_EXE).filename().string() + " bei 00000000.\n" + message + ".\n";
}

TEST(FileSizeLimit, EveryCutRowAndACutExpansionEndWithTheBox) {
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL) << "the test must leave SIGXFSZ at its default";

  const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  std::vector<std::uintmax_t> sizes;  // of each row, in writing order
  for (const app::BundleRow& row : app::BundleTable) {
    sizes.push_back(fs::file_size(manifest.at(row.FileName).file));
  }
  const std::uintmax_t expanded = fs::file_size(SECOND_STAGE_EXE);

  // A limit just below each row's size, so that this row or an earlier, larger one is cut; none
  // at all; and one that every row passes but the expanded Setup.exe does not.
  std::vector<std::uintmax_t> limits = {0};
  for (const std::uintmax_t size : sizes) {
    if (size > 0) limits.push_back(size - 1);
  }
  limits.push_back(expanded - 1);

  const testing_support::TempFolder dir;
  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  int rowsCut = 0;
  for (const std::uintmax_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(tmp);
    const LimitedRun run = RunWithFileSizeLimit(PREINSTALLER_EXE, tmp + "/", limit);
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exitCode, 1);

    std::size_t cut = 0;
    while (cut < sizes.size() && sizes[cut] <= limit) ++cut;
    if (cut < sizes.size()) {
      ++rowsCut;
      EXPECT_EQ(run.standardError, BoxText("EWriteError", "Stream-Write-Fehler "));
      for (std::size_t row = 0; row < sizes.size(); ++row) {
        const std::string target = work + "/" + app::BundleTable[row].FileName;
        if (row < cut) {
          EXPECT_EQ(fs::file_size(target), sizes[row]) << target;
        } else if (row == cut) {
          EXPECT_EQ(fs::file_size(target), limit) << "the row written up to the limit";
        } else {
          EXPECT_FALSE(fs::exists(target)) << "no row after the cut one: " << target;
        }
      }
    } else {
      EXPECT_EQ(run.standardError,
                BoxText("EOSError", "Kann Programm " + work + "/Setup.exe nicht starten"));
      EXPECT_FALSE(fs::exists(work + "/Setup.exe")) << "the cut expansion is deleted";
    }
    EXPECT_FALSE(fs::exists(work + "/Setup.log")) << "nothing was started";
  }
  EXPECT_GT(rowsCut, 1);
}

}  // namespace
