// The buffered block reader and writer between the two files of an expansion and the decoder.
// ReadBlock serves read requests from InBuf, refilled from InHandle a block at a time; WriteBlock
// collects output in OutBuf and writes it to OutHandle a block at a time.
#pragma once

#include <cstdint>

#include "expand/expansion_state.h"

namespace expand {

// Delivers up to `count` (1 to IOBlockSize) bytes of the input into `buffer`; `done` is the
// number delivered, 0 only at the end of the input, where every call tries the file again.
// Raises ELzrw1Exception when a read of the file fails.
void ReadBlock(void* buffer, std::uint16_t count, std::uint16_t& done);

// Takes `count` bytes from `buffer` as the next output and sets `done` to count. Count 0 is the
// final flush: every waiting byte goes to the file; `buffer` is not read and `done` not set.
// Raises ELzrw1Exception when a write fails or stops short.
void WriteBlock(void* buffer, std::uint16_t count, std::uint16_t& done);

// Writes the waiting bytes, positions 1 to OutPos - 1 of OutBuf, to OutHandle in one write.
void FlushOutput();

// Raises ELzrw1Exception naming OutFileName when `actual` differs from `expected`.
void CheckWriteCount(std::int32_t actual, std::int32_t expected);

// ReadBlock and WriteBlock for the decoder core: the same procedures, with the common case of a
// one-byte transfer inside the buffer inlined so that it costs no call.
struct InlineReadBlock {
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) const {
    if (count == 1 && InPos <= InFill) {
      *buffer = InBuf[InPos - 1];
      ++InPos;
      done = 1;
      return;
    }
    ReadBlock(buffer, count, done);
  }
};

struct InlineWriteBlock {
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) const {
    if (count == 1 && OutPos <= IOBlockSize) {
      OutBuf[OutPos - 1] = *buffer;
      ++OutPos;
      done = 1;
      return;
    }
    WriteBlock(buffer, count, done);
  }
};

}  // namespace expand
