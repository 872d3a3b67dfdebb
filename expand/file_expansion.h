// Expansion of one compressed file (its format in hzl_format.h) into a new file, through the block
// reader and writer, with clean-up on every way out.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace expand {

// Expands the file InFileName into OutFileName. Returns 1 on success and -1 on any failure, after
// which no file is open, both buffers are released and a started output file is deleted.
// Raises nothing.
std::int32_t ExpandFile();

// The expansion proper: no error, or the first one (ELzrw1Exception, ElzhException,
// ElzhStreamDamaged), cleaning up as ExpandFile describes.
platform::Error DoExpandFile();

// Reads the expanded length, decodes the rest of the input and makes the final flush. The input
// stands at offset 4.
platform::Error UnpackStream();

// ELzrw1Exception naming InFileName when `actual` differs from `expected`.
platform::Error CheckReadCount(std::int32_t actual, std::int32_t expected);

// For a run that ends for lack of memory in the middle of an expansion: closes its files,
// deletes a started output as a failed expansion does, ends what DeleteOnInterruption began and
// releases the buffers. Allocates nothing of its own. Does nothing outside an expansion. (The
// decoder allocates nothing while it holds its tables.)
void AbandonExpansion();

}  // namespace expand
