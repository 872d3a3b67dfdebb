// hzl's one use of the packer: an input read to its end, packed into a compressed file.
#pragma once

#include <cstdint>

#include "tools/files/system_file.h"
#include "tools/hzl/output_file.h"

namespace hzl {

struct PackSizes {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
};

// Packs everything `input` delivers at `level` and hands the compressed file ("!HZL", the
// length, the stream) to `output`. With `progress`, a progress line shows on a terminal. Raises
// FileError naming the input when it is too large for the format. An input of unknown length (a
// pipe) is packed as it comes when `rewrite` can put the length into the header afterwards, and
// is else first copied into a temporary file.
PackSizes PackInto(SystemFile& input, const ByteSink& output, int level, bool progress,
                   const ByteRewriter& rewrite = {});

}  // namespace hzl
