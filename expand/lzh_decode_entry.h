// The decoder's entries. The product's file expansion calls LzhDecodeWith (lzh_decode_loop.h) with
// its inlined block reader and writer, and hzl calls LzhDecodePieces with its own source and a
// WindowOutput; the others are LzhDecode, over BlockIOProc pointers, and DecodeBuffer and
// DecodeBufferInPieces, memory to memory, for the tests, the benchmarks and the fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "expand/block_io.h"
#include "expand/lzh_error.h"
#include "expand/lzh_model.h"

namespace expand {

// Produces Count bytes from the LZHUF stream that Read delivers, one byte per call of each
// procedure. ElzhStreamDamaged for a damaged stream, ElzhException when the tables cannot be
// obtained or released, or no error.
platform::Error LzhDecode(std::int32_t Count, BlockIOProc Read, BlockIOProc Write);

// What DecodeBuffer gives.
struct DecodedBuffer {
  std::vector<std::uint8_t> Bytes;     // every byte the decoder wrote, in order: Count of them
                                       // from a whole stream, fewer from a damaged one
  std::optional<StreamDamage> Damage;  // how the stream showed itself damaged, if it did
  platform::Error Failure;             // DecodeBuffer only: the tables' ElzhException, if any
  std::size_t Reads = 0;               // calls of the read procedure
  std::size_t ReadsPastEnd = 0;        // of them, those that found no byte left (done = 0)
  // DecodeBufferInPieces only, for a stream that is not damaged: the input behind the byte that
  // holds the stream's last used bit, as the decoder gives it back (where a stream that follows
  // would begin), and the bytes before it.
  std::vector<std::uint8_t> Rest;
  std::size_t Used = 0;
};

// Decodes `count` bytes from `stream` in memory. The stream ends where `stream` does: behind it
// the decoder reads zero bits, as through a read procedure that reports the end, which makes a
// stream that needs them damaged. A damaged stream gives its verdict and the bytes written before
// it; every other failure is in Failure, as LzhDecodeWith gives it.
DecodedBuffer DecodeBuffer(std::span<const std::uint8_t> stream, std::int32_t count);

// The same as hzl expands: through LzhDecodePieces into a WindowOutput, with `stream` handed out
// `piece` bytes at a time (the last piece may be shorter); Reads counts the pieces asked for, the
// empty one at the end included, and Used tells where the stream ended. The bytes and the verdict
// are those of DecodeBuffer (there are no tables to fail).
DecodedBuffer DecodeBufferInPieces(std::span<const std::uint8_t> stream, std::int32_t count,
                                   std::size_t piece);

// Hands out the bytes of `stream` `piece` (1 or more) at a time, then empty pieces: a source for
// LzhDecodePieces.
class MemoryPieces {
 public:
  MemoryPieces(std::span<const std::uint8_t> stream, std::size_t piece)
      : next_(stream.data()), end_(stream.data() + stream.size()), piece_(piece) {}
  std::pair<const std::uint8_t*, const std::uint8_t*> Next() {
    ++calls_;
    const std::uint8_t* const first = next_;
    next_ += std::min(piece_, static_cast<std::size_t>(end_ - next_));
    return {first, next_};
  }
  std::size_t Calls() const { return calls_; }
  // The bytes not yet handed out.
  std::span<const std::uint8_t> Unhanded() const {
    return {next_, static_cast<std::size_t>(end_ - next_)};
  }

 private:
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::size_t piece_;
  std::size_t calls_ = 0;
};

// The read and write procedures of DecodeBuffer, for callers that drive a decoder themselves (a
// benchmark's baseline, a test that watches the calls).

// Delivers the bytes of `stream` one per call, then done = 0.
class MemoryReader {
 public:
  explicit MemoryReader(std::span<const std::uint8_t> stream)
      : start_(stream.data()), next_(stream.data()), end_(stream.data() + stream.size()) {}
  void operator()(std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    if (next_ != end_) {
      *buffer = *next_++;
      done = 1;
    } else {
      ++pastEnd_;
      done = 0;
    }
  }
  std::size_t Delivered() const { return static_cast<std::size_t>(next_ - start_); }
  std::size_t PastEnd() const { return pastEnd_; }

 private:
  const std::uint8_t* start_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
  std::size_t pastEnd_ = 0;
};

// Stores the bytes it is given one after another from `out` on; the caller provides room for
// every byte the decode can write (Count, as no item may carry the output past it). No bounds
// check: it runs per output byte.
class MemoryWriter {
 public:
  explicit MemoryWriter(std::uint8_t* out) : start_(out), next_(out) {}
  void operator()(std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    *next_++ = *buffer;
    done = 1;
  }
  std::size_t Written() const { return static_cast<std::size_t>(next_ - start_); }

 private:
  std::uint8_t* start_;
  std::uint8_t* next_;
};

}  // namespace expand
