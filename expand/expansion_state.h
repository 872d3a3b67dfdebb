// The module state of the file expansion: the two files, their buffers and the buffer positions.
// One expansion at a time uses it; ExpandFile sets it up and tears it down around each call.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/platform.h"

namespace expand {

inline constexpr std::int32_t IOBlockSize = 32768;   // most bytes one buffer holds or one I/O moves
inline constexpr std::int32_t IOBufferSize = 32784;  // size in which each buffer is obtained

// Full name of the compressed input; named in the messages.
extern std::string InFileName;
// Full name of the output; named in the messages.
extern std::string OutFileName;
// The open files: 0 while none is open, negative after a failed open.
extern platform::FileHandle InHandle;
extern platform::FileHandle OutHandle;
// Input buffer: its valid bytes stand at positions 1 to InFill (position p is InBuf[p - 1]).
extern std::uint8_t* InBuf;
// Output buffer: the bytes waiting to be written stand at positions 1 to OutPos - 1.
extern std::uint8_t* OutBuf;
// Position of the next input byte to deliver; InPos > InFill means no unread byte is left.
extern std::uint16_t InPos;
// Number of valid bytes in InBuf, 0 to IOBlockSize; 0 means empty (or the end of the input).
extern std::int32_t InFill;
// Position in OutBuf where the next output byte goes, 1 to IOBlockSize + 1.
extern std::uint16_t OutPos;
// True while OutFileName holds an output that the last expansion created and did not complete:
// set when the output is created, cleared when it is complete or deleted after a failure. A
// failure whose deletion failed leaves it set, and that file must never be taken for a program.
extern bool OutputIncomplete;
// The first failed read or write of the block reader and writer in this expansion, None before
// it: from then on they move nothing, and the decoder soon finds the end of its input. Its message
// is made only after the decoder has released its tables, so that a failed decode allocates nothing
// while it holds them.
enum class FailedIO { None, Reading, Writing };
extern FailedIO IOFailure;

// ELzrw1Exception for IOFailure, naming InFileName or OutFileName; no error for None.
platform::Error IOFailureError();

}  // namespace expand
