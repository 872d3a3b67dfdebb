// The packer's view of the history: the 4036 spaces that the decoder pre-fills, followed by the
// input, addressed by one linear position. Position p is ring position p mod 4096 for the decoder,
// and input byte i stands at position i + FirstRingPos. The window holds only a stretch of the
// positions: the WindowSize before the parser's current position, the Lookahead after it, and as
// much read ahead as fits; it slides forward when the parser asks for more, so that its memory does
// not grow with the input.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "expand/lzh_model.h"
#include "pack/packer.h"

namespace pack {

inline constexpr int WindowSize = expand::RingSize;  // a copy starts at most 4096 bytes back

class Window {
 public:
  // Positions after the current one that a parser may read once it has called Reach: a block of
  // the priced parse (at most 2 * 4096 positions), the matches that end it, and the Padding.
  static constexpr int Lookahead = 16384;
  // Bytes after the end that CommonLength may read; they are zero and never part of a match.
  static constexpr int Padding = 8;
  // The stretch held at once: large enough that a slide, which moves the history and the
  // lookahead to the front, is rare.
  static constexpr std::size_t DefaultCapacity = std::size_t{1} << 18;
  static constexpr std::size_t MinCapacity = WindowSize + Lookahead;

  // An input of `size` bytes (at most MaxPackInput), taken through `read` as the window needs it,
  // holding `capacity` (at least MinCapacity) positions at a time. Raises EPackError when the
  // input ends before `size` bytes or goes on after them. With UnknownSize the input ends where
  // `read` first gives nothing, and is refused once it is longer than MaxPackInput.
  Window(std::uint64_t size, const ReadFn& read, std::size_t capacity = DefaultCapacity);
  // All of `input` at once; such a window never slides.
  explicit Window(std::span<const std::uint8_t> input);

  // One past the last input byte. Of an input of UnknownSize, until its end has come, a position
  // beyond every one the input may reach: exact at least wherever a parser that called Reach(p)
  // may look, up to p + Lookahead.
  std::int64_t End() const { return end_; }
  static constexpr std::int64_t Begin() { return expand::FirstRingPos; }

  // Makes positions Oldest(p) to p + Lookahead (or to the end and its padding) readable through
  // At, for a parser at position p; p never goes back from one call to the next.
  void Reach(std::int64_t p) {
    if (p + Lookahead > loaded_ && loaded_ < end_) Slide(p);
  }

  // The byte at position p, and the ones after it, for p within what Reach made readable.
  const std::uint8_t* At(std::int64_t p) const { return buffer_.data() + (p - base_); }

  // The oldest position a copy for position p may start at: never before the pre-filled part
  // (ring positions 4036-4095 hold nothing the stream may use until they are written) and never
  // more than WindowSize bytes back.
  static std::int64_t Oldest(std::int64_t p) { return p > WindowSize ? p - WindowSize : 0; }

 private:
  void Slide(std::int64_t p);
  void Load();

  ReadFn read_;
  std::vector<std::uint8_t> buffer_;  // positions base_ to loaded_ - 1, then the padding
  std::int64_t base_ = 0;
  std::int64_t loaded_ = 0;
  std::int64_t end_;
  bool endKnown_;  // false while an input of UnknownSize has not yet ended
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
