// Expansion of one compressed file into a new file. A compressed file is the signature "!HZL",
// the expanded length (32-bit little-endian, signed; below 1 gives an empty output) and the
// LZHUF bit stream, with no checksum and no trailer.
#pragma once

#include <cstdint>

namespace expand {

inline constexpr std::uint32_t CompressedMagic = 0x4C5A4821;  // "!HZL" read as little-endian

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
