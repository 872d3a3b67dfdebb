// The decoder's entry with BlockIOProc procedures.
#pragma once

#include <cstdint>

#include "expand/block_io.h"

namespace expand {

// Produces Count bytes (a well-formed stream) from the LZHUF stream that Read delivers, one byte
// per call of each procedure. Raises ElzhException when the tables cannot be obtained or released;
// exceptions of Read and Write pass through unchanged.
void LzhDecode(std::int32_t Count, BlockIOProc Read, BlockIOProc Write);

}  // namespace expand
