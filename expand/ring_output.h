// The decoder's output through a history ring and a write procedure, as the product's expansion
// takes it: a byte per call, each byte stored in the ring as it goes out.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>

#include "expand/byte_copy.h"
#include "expand/lzh_model.h"

namespace expand {

// A write procedure may also offer WriteRun(bytes, n): take n bytes at once with exactly the
// effect of n one-byte calls, or do nothing and return false when it cannot (then they go one by
// one). The block writer of the file expansion does, for a match that fits in its buffer.
template <class Write>
concept WritesRuns = requires(Write& w, const std::uint8_t* bytes, unsigned n) {
  { w.WriteRun(bytes, n) } -> std::same_as<bool>;
};

// The decoded items into the history ring and out through a write procedure, a byte per call (or
// a run at once, see WritesRuns), each byte stored in the ring as it goes out. The ring, RingSize
// bytes, is the caller's.
template <class Write>
class RingOutput {
 public:
  // Sets the ring's starting contents: spaces, then zeros from FirstRingPos on.
  RingOutput(std::uint8_t* ring, Write& write) : ring_(ring), write_(write) {
    std::memset(ring, PreFill, FirstRingPos);
    std::memset(ring + FirstRingPos, 0, RingSize - FirstRingPos);
  }

  [[gnu::always_inline]] inline void Literal(std::uint8_t c) {
    Put(c);
    ring_[pos_] = c;
    pos_ = (pos_ + 1) & RingMask;
  }

  // A copy of the `length` bytes that begin `distance` + 1 bytes back.
  [[gnu::always_inline]] inline void Match(unsigned distance, unsigned length) {
    std::uint8_t* const ring = ring_;
    const unsigned from = (pos_ - distance - 1) & RingMask;
    // Byte by byte, each stored before the next is taken, so that a copy overlapping its own
    // output repeats it. Away from the end of the ring neither side needs the mask, and where
    // the source and the copy do not overlap, the run moves at once.
    const bool unwrapped = from + length <= RingSize && pos_ + length <= RingSize;
    const bool disjoint = from + length <= pos_ || pos_ + length <= from;
    if (WritesRuns<Write> && unwrapped && disjoint) [[likely]] {
      std::uint8_t* const dst = ring + pos_;
      CopyShortRun(dst, ring + from, length);
      if constexpr (WritesRuns<Write>) {
        if (!write_.WriteRun(dst, length)) {
          for (unsigned k = 0; k < length; ++k) Put(dst[k]);
        }
      }
    } else if (unwrapped) {
      const std::uint8_t* src = ring + from;
      std::uint8_t* dst = ring + pos_;
      std::uint8_t* const end = dst + length;
      do {
        const std::uint8_t c = *src++;
        Put(c);
        *dst++ = c;
      } while (dst != end);
    } else {
      for (unsigned k = 0; k < length; ++k) {
        const std::uint8_t c = ring[(from + k) & RingMask];
        Put(c);
        ring[(pos_ + k) & RingMask] = c;
      }
    }
    pos_ = (pos_ + length) & RingMask;
  }

 private:
  [[gnu::always_inline]] inline void Put(std::uint8_t c) {
    std::uint16_t done;  // set by the procedure, never looked at
    write_(&c, 1, done);
  }

  std::uint8_t* const ring_;
  Write& write_;
  unsigned pos_ = FirstRingPos;  // where the next byte goes
};

}  // namespace expand
