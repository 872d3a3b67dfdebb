// The packer's view of the history: the 4036 spaces that the decoder pre-fills, followed by the
// whole input, in one linear buffer. Position p of the buffer is ring position p mod 4096 for the
// decoder, and input byte i stands at position i + FirstRingPos.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "expand/lzh_model.h"

namespace pack {

inline constexpr int WindowSize = expand::RingSize;  // a copy starts at most 4096 bytes back
inline constexpr int MaxDistance = WindowSize - 1;   // coded distance = bytes back - 1

class Window {
 public:
  explicit Window(std::span<const std::uint8_t> input);

  const std::uint8_t* Data() const { return buffer_.data(); }
  // One past the last input byte.
  std::int64_t End() const { return end_; }
  static constexpr std::int64_t Begin() { return expand::FirstRingPos; }

  // The oldest position a copy for position p may start at: never before the pre-filled part
  // (ring positions 4036-4095 hold nothing the stream may use until they are written) and never
  // more than WindowSize bytes back.
  // Bytes after the end that CommonLength may read; they are never part of a match.
  static constexpr int Padding = 8;

  static std::int64_t Oldest(std::int64_t p) { return p > WindowSize ? p - WindowSize : 0; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::int64_t end_;
};

// What the match finders report.
struct Match {
  int length = 0;    // 0 when there is none of at least MinMatch bytes
  int distance = 0;  // bytes back - 1, as coded
};

// Length of the common prefix of a and b, at most `limit`, counting on from `n` bytes known to
// be equal. Compares eight bytes at a time, so it may read up to seven bytes past a + limit and
// b + limit; the window is padded for that.
inline int CommonLength(const std::uint8_t* a, const std::uint8_t* b, int limit, int n = 0) {
  while (n < limit) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (const std::uint64_t diff = x ^ y) {
      // The first differing byte is the lowest one on a little-endian machine and the highest
      // one on a big-endian machine.
      const int at = std::endian::native == std::endian::little ? std::countr_zero(diff) / 8
                                                                : std::countl_zero(diff) / 8;
      return std::min(n + at, limit);
    }
    n += 8;
  }
  return limit;
}

}  // namespace pack
