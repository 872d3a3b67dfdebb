// The commands of the hzl tool, each over its list of files.
#pragma once

#include "tools/hzl/options.h"

namespace hzl {

// Runs a Pack, Expand, Test, List or Bundle command over every file in turn. A failure is reported
// on stderr as one line "hzl: FILE: reason" and the rest are still done. Returns the exit status: 1
// when any file failed, else 2 when any was skipped with a warning, else 0.
int RunCommand(const Options& options);

}  // namespace hzl
