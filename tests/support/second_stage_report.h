// What the sample second stage reports: the files it lists, and the report it leaves in the
// folder it runs in.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The files that the sample second stage lists in the sample's Setup.lst, read as it reads them.
std::vector<std::string> SampleListedFiles();

// Waits for the end of the second stage that a run started in `folder` (and of every other
// program that this process adopted, see launched_programs.h) and returns the lines of its report
// without their CR LF; empty when it wrote none.
std::vector<std::string> WaitForSecondStageReport(const std::string& folder);

}  // namespace testing_support
