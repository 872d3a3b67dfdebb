// Expansion of one compressed file (its format in hzl_format.h) into a new file, through the block
// reader and writer, with clean-up on every way out.
#pragma once

#include <cstdint>

namespace expand {

// Expands the file InFileName into OutFileName. Returns 1 on success and -1 on any failure, after
// which no file is open, both buffers are released and a started output file is deleted.
// Raises nothing.
std::int32_t ExpandFile();

// The expansion proper: returns 1 or raises (ELzrw1Exception, ElzhException, or whatever the
// decoder's procedures raised), cleaning up as ExpandFile describes.
std::int32_t DoExpandFile();

// Reads the expanded length, decodes the rest of the input and makes the final flush. The input
// stands at offset 4.
void UnpackStream();

// Raises ELzrw1Exception naming InFileName when `actual` differs from `expected`.
void CheckReadCount(std::int32_t actual, std::int32_t expected);

}  // namespace expand
