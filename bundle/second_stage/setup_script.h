// Reading the second stage's script, Setup.lst: the file names listed under [programfiles].
#pragma once

#include <string>
#include <vector>

namespace second_stage {

// The values of the [programfiles] section in the order they appear. Section names compare
// without regard to case, as in INI files; blank lines, comment lines (';') and lines without
// '=' are skipped; CR LF and LF line ends are both read.
std::vector<std::string> ProgramFiles(const std::string& script);

}  // namespace second_stage
