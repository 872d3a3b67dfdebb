// The sample second stage's script, Setup.lst (the file names listed under [programfiles]), and its
// report.
#pragma once

#include <string>
#include <vector>

namespace second_stage {

// The report the sample second stage leaves in its folder: the folder on the first line, then
// "OK <name> <size>" or "FEHLT <name>" for each listed file, CR LF after each line. It appears
// under this name only once complete.
inline constexpr const char* ReportName = "Setup.log";

// The values of the [programfiles] section in the order they appear. Section names compare
// without regard to case, as in INI files; blank lines, comment lines (';') and lines without
// '=' are skipped; CR LF and LF line ends are both read.
std::vector<std::string> ProgramFiles(const std::string& script);

}  // namespace second_stage
