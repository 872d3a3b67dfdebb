// An output for the decoder's items that needs no history ring: the bytes go straight into a
// buffer whose last RingSize bytes are the history, and leave through a sink a buffer at a time.
// The same bytes as RingOutput, with one store per literal and one copy per match instead of two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "expand/lzh_model.h"

namespace expand {

// Sink is a callable (const std::uint8_t* bytes, std::size_t n), handed each piece of output in
// order; what it raises passes out of Literal, Match and Finish.
template <class Sink>
class WindowOutput {
 public:
  static constexpr std::size_t PieceSize = std::size_t{1} << 16;  // handed on at a time

  // The history before the first byte is the ring's start: RingSize - FirstRingPos zeros, then
  // FirstRingPos spaces, the most recent last.
  explicit WindowOutput(Sink& sink) : sink_(sink), buffer_(BufferSize) {
    std::memset(buffer_.data(), 0, RingSize - FirstRingPos);
    std::memset(buffer_.data() + (RingSize - FirstRingPos), PreFill, FirstRingPos);
    next_ = Start();
    limit_ = Start() + PieceSize;
  }
  WindowOutput(const WindowOutput&) = delete;
  WindowOutput& operator=(const WindowOutput&) = delete;

  [[gnu::always_inline]] void Literal(std::uint8_t c) {
    if (next_ >= limit_) [[unlikely]]
      Drain();
    *next_++ = c;
  }

  // A copy of the `length` (at most MaxMatch) bytes that begin `distance` + 1 bytes back.
  [[gnu::always_inline]] void Match(unsigned distance, unsigned length) {
    if (next_ >= limit_) [[unlikely]]
      Drain();
    std::uint8_t* const dst = next_;
    const std::uint8_t* const src = dst - distance - 1;
    if (distance + 1 >= Chunk) [[likely]] {
      // Whole chunks, each from bytes that are already in place, as the source lies a chunk or
      // more behind; up to Slack bytes beyond the copy are written and later overwritten.
      CopyChunks<Chunk>(dst, src);
    } else if (distance + 1 >= Chunk / 2) {
      CopyChunks<Chunk / 2>(dst, src);
    } else {
      // A copy close behind itself repeats its own output: byte by byte.
      for (unsigned k = 0; k < length; ++k) dst[k] = src[k];
    }
    next_ = dst + length;
  }

  // Hands on the bytes not yet handed on.
  void Finish() { Hand(); }

 private:
  static constexpr unsigned Chunk = 16;
  static constexpr std::size_t Slack = (MaxMatch + Chunk - 1) / Chunk * Chunk;  // 64
  static constexpr std::size_t BufferSize = RingSize + PieceSize + Slack;

  // Slack bytes from `src` to `dst` in chunks of `size`, the source `size` or more behind.
  template <unsigned size>
  [[gnu::always_inline]] static void CopyChunks(std::uint8_t* dst, const std::uint8_t* src) {
    for (unsigned k = 0; k < Slack; k += size) {
      std::uint8_t chunk[size];
      std::memcpy(chunk, src + k, size);
      std::memcpy(dst + k, chunk, size);
    }
  }

  std::uint8_t* Start() { return buffer_.data() + RingSize; }
  void Hand() {
    const auto n = static_cast<std::size_t>(next_ - Start());
    if (n != 0) sink_(Start(), n);
  }
  // Hands on the piece and keeps its last RingSize bytes as the history of the next.
  [[gnu::noinline]] void Drain() {
    Hand();
    std::memmove(buffer_.data(), next_ - RingSize, RingSize);
    next_ = Start();
  }

  Sink& sink_;
  std::vector<std::uint8_t> buffer_;  // RingSize of history, then the piece, then Slack
  std::uint8_t* next_;                // where the next byte goes
  std::uint8_t* limit_;               // an item starting at or beyond it drains first
};

}  // namespace expand
