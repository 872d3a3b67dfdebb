// The sample second stage's list and report, for the tests that run it.
#include "tests/support/second_stage_report.h"

#include <filesystem>
#include <sstream>

#include "app/sample/second_stage/setup_script.h"
#include "tests/support/test_files.h"
#ifdef __linux__
#include "tests/support/launched_programs.h"
#endif

namespace testing_support {

std::vector<std::string> SampleListedFiles() {
  return second_stage::ProgramFiles(ReadFileText(PREINSTALLER_SAMPLE_DIR "/Setup.lst"));
}

std::vector<std::string> WaitForSecondStageReport(const std::string& folder) {
  const std::filesystem::path report = std::filesystem::path(folder) / second_stage::ReportName;
#ifdef __linux__
  WaitForLaunchedPrograms();
#endif
  std::vector<std::string> lines;
  std::istringstream text(ReadFileText(report.string()));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace testing_support
