// The buffered block reader and writer between the two files of an expansion and the decoder.
// ReadBlock serves read requests from InBuf, refilled from InHandle a block at a time; WriteBlock
// collects output in OutBuf and writes it to OutHandle a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/byte_copy.h"
#include "expand/expansion_state.h"

namespace expand {

// Delivers up to `count` (1 to IOBlockSize) bytes of the input into `buffer`; `done` is the
// number delivered, 0 only at the end of the input, where every call tries the file again.
// A read of the file that fails sets IOFailure, and delivers nothing, as does every call after a
// failure.
void ReadBlock(void* buffer, std::uint16_t count, std::uint16_t& done);

// Takes `count` bytes from `buffer` as the next output and sets `done` to count. Count 0 is the
// final flush: every waiting byte goes to the file; `buffer` is not read and `done` not set.
// A write that fails or stops short sets IOFailure; after a failure nothing is written, and
// ReadBlock delivers nothing more, so that the decoder soon finds the end of its input.
void WriteBlock(void* buffer, std::uint16_t count, std::uint16_t& done);

// Writes the waiting bytes, positions 1 to OutPos - 1 of OutBuf, to OutHandle in one write.
void FlushOutput();

// Sets IOFailure to Writing when `actual` differs from `expected`.
void CheckWriteCount(std::int32_t actual, std::int32_t expected);

// ReadBlock and WriteBlock for the decoder core: the same procedures, with the common case of a
// one-byte transfer inside the buffer inlined so that it costs no call (forced: at -Os the
// compiler calls it out of line). Each keeps its buffer position in a pointer of its own while
// the decoder runs, so that the position can stay in a register; it is written back to InPos or
// OutPos before every call of the full procedure and when the object goes, so the module state is
// the same as after plain calls of the procedures. The writer tells the decoder that the
// expansion has stopped once a read or a write has failed (IOFailure).
class InlineReadBlock {
 public:
  InlineReadBlock() { Load(); }
  ~InlineReadBlock() { Store(); }
  InlineReadBlock(const InlineReadBlock&) = delete;
  InlineReadBlock& operator=(const InlineReadBlock&) = delete;

  [[gnu::always_inline]] void operator()(std::uint8_t* buffer, std::uint16_t count,
                                         std::uint16_t& done) {
    if (count == 1 && next_ < end_) {
      *buffer = *next_++;
      done = 1;
      return;
    }
    Store();
    ReadBlock(buffer, count, done);
    Load();
  }

 private:
  // next_ is InBuf position InPos; end_ is just behind position InFill.
  void Load() {
    next_ = InBuf + (InPos - 1);
    end_ = InBuf + InFill;
  }
  void Store() const { InPos = static_cast<std::uint16_t>(next_ - InBuf + 1); }

  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

class InlineWriteBlock {
 public:
  InlineWriteBlock() { Load(); }
  ~InlineWriteBlock() { Store(); }
  InlineWriteBlock(const InlineWriteBlock&) = delete;
  InlineWriteBlock& operator=(const InlineWriteBlock&) = delete;

  [[gnu::always_inline]] void operator()(std::uint8_t* buffer, std::uint16_t count,
                                         std::uint16_t& done) {
    if (count == 1 && next_ < end_) {
      *next_++ = *buffer;
      done = 1;
      return;
    }
    Store();
    WriteBlock(buffer, count, done);
    Load();
  }

  bool Stopped() const { return IOFailure != FailedIO::None; }

  // `n` (3 to 60) bytes at once when they fit in the buffer as they are, with the effect of n
  // one-byte calls; false, having done nothing, when they do not.
  bool WriteRun(const std::uint8_t* bytes, unsigned n) {
    if (static_cast<std::size_t>(end_ - next_) < n) return false;
    CopyShortRun(next_, bytes, n);
    next_ += n;
    return true;
  }

 private:
  // next_ is OutBuf position OutPos; end_ is just behind position IOBlockSize.
  void Load() {
    next_ = OutBuf + (OutPos - 1);
    end_ = OutBuf + IOBlockSize;
  }
  void Store() const { OutPos = static_cast<std::uint16_t>(next_ - OutBuf + 1); }

  std::uint8_t* next_;
  std::uint8_t* end_;
};

}  // namespace expand
