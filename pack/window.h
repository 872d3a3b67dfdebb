// The packer's view of the history: the 4036 spaces that the decoder pre-fills, followed by the
// whole input, in one linear buffer. Position p of the buffer is ring position p mod 4096 for the
// decoder, and input byte i stands at position i + FirstRingPos.
#pragma once

#include <cstdint>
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
  std::int64_t End() const { return static_cast<std::int64_t>(buffer_.size()); }
  static constexpr std::int64_t Begin() { return expand::FirstRingPos; }

  // The oldest position a copy for position p may start at: never before the pre-filled part
  // (ring positions 4036-4095 hold nothing the stream may use until they are written) and never
  // more than WindowSize bytes back.
  static std::int64_t Oldest(std::int64_t p) { return p > WindowSize ? p - WindowSize : 0; }

 private:
  std::vector<std::uint8_t> buffer_;
};

// Length of the common prefix of a and b, at most `limit`.
inline int CommonLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

}  // namespace pack
