// The two commands of the hzl tool.
#pragma once

#include <string>

#include "tools/hzl/options.h"

namespace hzl {

// Each returns normally on success and raises on failure (FileError, UsageError or an exception
// of the packer or decoder), leaving no partial output behind.
void RunPack(const Options& options);
void RunExpand(const Options& options);

}  // namespace hzl
