// The build's `run` target: starts a built pre-installer as a user would and says what happened,
// its exit code, the work folder it wrote and, on the sample bundle, the report of the sample
// second stage it launched (which runs on after the pre-installer has ended); last, which C
// library its stub is linked against (the build's STUB_LIBRARY).
//   run_preinstaller PREINSTALLER [--sample]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/main_sequence.h"
#include "app/path_helpers.h"
#include "app/sample/second_stage/setup_script.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

int Run(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::string(argv[2]) != "--sample") || argc > 3) {
    std::fputs("usage: run_preinstaller PREINSTALLER [--sample]\n", stderr);
    return 2;
  }
  const bool sample = argc == 3;
  const fs::path work = app::GetTempFolder() + app::kFolderPrefix + app::kTitle;
  const fs::path report = work / second_stage::ReportName;
  std::error_code error;
  fs::remove(report, error);  // only this run's report counts

  char* arguments[] = {argv[1], nullptr};
  pid_t pid = -1;
  if (const int failed = ::posix_spawn(&pid, argv[1], nullptr, nullptr, arguments, environ)) {
    std::fprintf(stderr, "run_preinstaller: cannot start %s: %s\n", argv[1], std::strerror(failed));
    return 1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) {
    std::printf("The pre-installer was ended by signal %d.\n", WTERMSIG(status));
    return 1;
  }
  std::printf("The pre-installer ended with exit code %d.\nWork folder: %s\n", WEXITSTATUS(status),
              work.c_str());
  if (WEXITSTATUS(status) != 0) return 1;
  if (!sample) return 0;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(report, error)) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::printf("The sample second stage wrote no %s within 20 seconds.\n", report.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::printf("The sample second stage's report, %s:\n", report.c_str());
  std::ifstream in(report, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("  %s\n", line.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  std::printf("%s\n", STUB_LIBRARY);
  return status;
}
