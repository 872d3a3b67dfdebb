// hzl's expansion: the header of a compressed file, and its stream decoded into a sink.
#pragma once

#include <cstdint>
#include <string>

#include "tools/hzl/output_file.h"
#include "tools/hzl/system_file.h"

namespace hzl {

// Reads the header and returns the stated length (below 1: an empty output). Raises FileError
// naming the input: "not in hzl format", or "damaged" when the header is cut short.
std::int32_t ReadHeader(SystemFile& input);

struct ExpandSizes {
  std::uint64_t packed = 0;  // bytes read, the header included
  std::uint64_t output = 0;
};

// Decodes the stream behind the header into `output`, with a progress line on a terminal under
// `verb` when `progress` is set. Raises FileError naming the input when the stream is damaged:
// when it ends before the stated length, or its last match runs past it.
ExpandSizes ExpandInto(SystemFile& input, std::int32_t length, const ByteSink& output,
                       const char* verb, bool progress);

}  // namespace hzl
