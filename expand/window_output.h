// An output for the decoder's items that needs no history ring: the bytes go straight into a
// buffer whose last RingSize bytes are the history, and leave through a sink a buffer at a time.
// The same bytes as RingOutput, with one store per literal and one copy per match instead of two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
  explicit WindowOutput(Sink& sink)
      : sink_(&sink), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(BufferSize)) {
    std::memset(buffer_.get(), 0, RingSize - FirstRingPos);
    std::memset(buffer_.get() + (RingSize - FirstRingPos), PreFill, FirstRingPos);
    next_ = Start(buffer_.get());
    limit_ = next_ + PieceSize;
  }
  WindowOutput(const WindowOutput&) = delete;
  WindowOutput& operator=(const WindowOutput&) = delete;

  [[gnu::always_inline]] void Literal(std::uint8_t c) {
    if (next_ >= limit_) [[unlikely]]
      next_ = Drain(*sink_, buffer_.get(), next_);
    *next_++ = c;
  }

  // A copy of the `length` (at most MaxMatch) bytes that begin `distance` + 1 bytes back.
  [[gnu::always_inline]] void Match(unsigned distance, unsigned length) {
    if (next_ >= limit_) [[unlikely]]
      next_ = Drain(*sink_, buffer_.get(), next_);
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
  void Finish() { Hand(*sink_, buffer_.get(), next_); }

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

  // The helpers below take what they need as arguments, never this object's address: its
  // positions can then stay in registers through the decode loop, which a byte store through an
  // escaped address would force back to memory after every literal.
  static std::uint8_t* Start(std::uint8_t* buffer) { return buffer + RingSize; }
  // Hands on the bytes from the piece's start up to `next`.
  static void Hand(Sink& sink, std::uint8_t* buffer, std::uint8_t* next) {
    const auto n = static_cast<std::size_t>(next - Start(buffer));
    if (n != 0) sink(Start(buffer), n);
  }
  // Hands on the piece, keeps its last RingSize bytes as the history of the next and returns where
  // the next byte goes.
  [[gnu::noinline]] static std::uint8_t* Drain(Sink& sink, std::uint8_t* buffer,
                                               std::uint8_t* next) {
    Hand(sink, buffer, next);
    std::memmove(buffer, next - RingSize, RingSize);
    return Start(buffer);
  }

  Sink* sink_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // RingSize of history, then the piece, then Slack
  std::uint8_t* next_;                      // where the next byte goes
  std::uint8_t* limit_;                     // an item starting at or beyond it drains first
};

}  // namespace expand
