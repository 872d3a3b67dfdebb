// What the sample second stage reports: the files it lists, and the report it leaves in the
// folder it runs in.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The files that the sample second stage lists in the sample's Setup.lst, read as it reads them.
std::vector<std::string> SampleListedFiles();

// Waits, a bounded time, for the report of a second stage running in `folder` and returns its
// lines without their CR LF; empty when none came in time. The report appears only once complete.
std::vector<std::string> WaitForSecondStageReport(const std::string& folder);

}  // namespace testing_support
