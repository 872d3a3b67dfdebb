// The real pre-installer under a real address-space limit (RLIMIT_AS, as prlimit --as sets it),
// at every page from the least limit at which the loader starts it up to the least at which a run
// completes: every run ends with exit code 0 and the whole Setup.exe started, or with exit code 1
// and the error box, never by a signal. The second stage inherits the limit and needs memory of
// its own: its report is looked for where the limit lets it run by itself.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/sample/second_stage/setup_script.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// How a program that could not be loaded ends: the dynamic loader's own exit code when it cannot
// map or relocate the program and its libraries; a static program that the kernel cannot map
// is ended by SIGSEGV before any of its code runs, with nothing written.
constexpr int kLoaderFailed = 127;
bool LoadFailed(const testing_support::ProgramRun& run) {
  return run.exitCode == kLoaderFailed || (run.signal == SIGSEGV && run.standardError.empty());
}
// Limits differ in effect only by whole pages: every mapping is made of them.
constexpr rlim_t kPage = 4096;

// Whether the second stage, started from a complete Setup.exe, reports on every file it lists.
bool SecondStageReports(const std::string& work) {
  return std::filesystem::exists(work + "/Setup.exe") &&
         testing_support::WaitForSecondStageReport(work).size() ==
             testing_support::SampleListedFiles().size() + 1;
}

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: an address-space "
                    "limit only stops it from starting";
#endif
  }

  // One run at `limit` in a fresh temporary folder.
  testing_support::ProgramRun Run(rlim_t limit) {
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    return testing_support::RunProgramWithLimit(PREINSTALLER_EXE, tmp_ + "/", RLIMIT_AS, limit);
  }
  bool Started(rlim_t limit) {
    const testing_support::ProgramRun run = Run(limit);
    // A run that started the second stage: let it finish before the folder goes.
    if (run.exitCode == 0) SecondStageReports(work_);
    return !LoadFailed(run);
  }
  bool Completes(rlim_t limit) {
    const testing_support::ProgramRun run = Run(limit);
    return run.exitCode == 0 && SecondStageReports(work_);
  }
  // The second stage alone at `limit`, started in the work folder of a complete run as the
  // pre-installer starts it: whether it writes its report.
  bool SecondStageRunsAt(rlim_t limit) {
    const fs::path report = fs::path(work_) / second_stage::ReportName;
    fs::remove(report);
    const std::string folder = work_;
    const testing_support::ProgramRun run =
        testing_support::RunProgramPrepared(work_ + "/Setup.exe", tmp_ + "/", [&folder, limit] {
          const rlimit both = {limit, limit};
          return ::chdir(folder.c_str()) == 0 && ::setrlimit(RLIMIT_AS, &both) == 0;
        });
    return run.exitCode == 0 && fs::exists(report);
  }

  // The least page-aligned limit in (low, high] for which `holds` is true; `holds(high)` is.
  template <typename Holds>
  rlim_t Least(rlim_t low, rlim_t high, Holds holds) {
    while (high - low > kPage) {
      const rlim_t middle = (low + high) / 2 / kPage * kPage;
      (holds(middle) ? high : low) = middle;
    }
    return high;
  }

  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
};

TEST_F(MemoryLimit, EveryLimitEndsWithTheProgramStartedOrTheBox) {
  // A static stub needs no loader and no shared library: it starts in much less than one with
  // them. 64 KiB is less than the kernel maps for any program and its stack.
  constexpr rlim_t kLow = 64 << 10, kHigh = 256 << 20;
  ASSERT_FALSE(Started(kLow)) << "the program starts in 64 KiB: the search below is off";
  ASSERT_TRUE(Completes(kHigh)) << "no complete run in 256 MiB";
  // In the work folder that run left.
  ASSERT_TRUE(SecondStageRunsAt(kHigh)) << "the second stage does not run by itself in 256 MiB";
  const rlim_t secondStage = Least(kLow, kHigh, [this](rlim_t l) { return SecondStageRunsAt(l); });
  const rlim_t loaderMinimum = Least(kLow, kHigh, [this](rlim_t l) { return Started(l); });
  const rlim_t completes = Least(loaderMinimum, kHigh, [this](rlim_t l) { return Completes(l); });
  std::cout << "the loader starts the program from " << loaderMinimum
            << " bytes; a run completes from " << completes
            << " bytes; the second stage runs by itself from " << secondStage << " bytes\n";
  const testing_support::Bytes setup = testing_support::ReadFileBytes(SECOND_STAGE_EXE);

  const std::string box = "Anwendungsfehler\nException ";
  int failed = 0;
  for (rlim_t limit = loaderMinimum; limit <= completes + 4 * kPage; limit += kPage) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    const testing_support::ProgramRun run = Run(limit);
    EXPECT_EQ(run.signal, 0) << "ended by a signal: " << run.standardError;
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1)
        << "exit code " << run.exitCode << ": " << run.standardError;
    if (run.exitCode == 0) {
      EXPECT_EQ(run.standardError, "");
      EXPECT_TRUE(testing_support::ReadFileBytes(work_ + "/Setup.exe") == setup)
          << "exit 0 without the whole Setup.exe";
      if (limit >= secondStage) {
        EXPECT_TRUE(SecondStageReports(work_))
            << "exit 0 without the second stage started from a complete Setup.exe";
      } else {
        SecondStageReports(work_);  // let a started one finish before the folder goes
      }
    } else if (run.exitCode == 1) {
      ++failed;
      EXPECT_EQ(run.standardError.rfind(box, 0), 0u)
          << "exit 1 without the box: " << run.standardError;
      EXPECT_EQ(run.standardError.find("EResNotFound"), std::string::npos)
          << "a row reported missing where memory ran out: " << run.standardError;
    }
    if (HasFailure()) break;  // one limit's failure tells it; the next ones mostly repeat it
  }
  std::cout << "runs ending with the box: " << failed << " of "
            << (completes + 4 * kPage - loaderMinimum) / kPage + 1 << "\n";
}

}  // namespace
