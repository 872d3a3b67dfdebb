// The decoder's two readers of the input bits: BitStream over a read procedure called a byte at a
// time, with the timing of those calls that the product's expansion keeps, and PieceBitStream over
// a source that hands out the input in pieces, for hzl.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace expand {
namespace detail {

// The input bits. The stream's bits are taken from each byte most significant first; Buffer
// holds the fetched bits not yet consumed, left-aligned (bit 31 is the next one), with zeros below
// them, and Count (0-24) says how many are valid.
//
// When bytes are fetched is part of the decoder's contract, because Read and Write calls
// interleave. The format's reader refills before every single-bit or 8-bit read, fetching while 8
// or fewer bits are buffered; an item (a symbol, and for a match its distance) always ends with a
// single-bit read, so by the end of an item that has consumed the stream up to bit t it has
// fetched exactly the bytes that give at least 8 bits beyond t, and no Read call falls between
// two Write calls of one item. This reader gets the same calls in each item with less work: within
// an item it fetches a byte only when bits it is about to consume are missing, which never goes
// beyond that bound, and at the end of the item TopUp fetches once if fewer than 8 bits are left.
// So between items 8 to 15 bits are buffered; the first item, after one fetch before it, fetches
// the second byte as the format's first read does.
//
// A fetch that the procedure does not deliver (the end of the input) buffers eight zero bits and
// counts them in Missing. The input ends there: a byte that the procedure delivers after it (a
// read that came back empty once, then went on) is no part of the stream and counts as missing
// too, so that a gap is never closed up into a stream that decodes to other bytes. Fetches never
// consume, so the bits consumed reach beyond the input exactly when more bits are missing than
// are still buffered: CutShort() tells it at any time.
template <class Read>
class BitStream {
 public:
  explicit BitStream(Read& read) : read_(read) {}

  [[gnu::always_inline]] inline void Fetch() {
    std::uint8_t byte;  // looked at only when the procedure reports that it delivered it
    std::uint16_t done = 0;
    read_(&byte, 1, done);
    const bool delivered = done == 1 && Missing == 0;
    const std::uint32_t b = delivered ? byte : 0;
    Buffer |= b << (FetchShift - Count);
    Count += 8;
    if (!delivered) Missing += 8;
  }
  // Fetches once when fewer than `bits` are buffered; enough for up to Count + 8 bits.
  [[gnu::always_inline]] inline void Need(unsigned bits) {
    if (Count < bits) Fetch();
  }
  [[gnu::always_inline]] inline void TopUp() { Need(8); }
  [[gnu::always_inline]] inline unsigned Peek(unsigned bits) const { return Buffer >> (32 - bits); }
  [[gnu::always_inline]] inline void Skip(unsigned bits) {
    Buffer <<= bits;
    Count -= bits;
  }
  // True once the bits consumed reach beyond the last byte that Read delivered.
  [[gnu::always_inline]] inline bool CutShort() const { return Missing > Count; }

  std::uint32_t Buffer = 0;
  unsigned Count = 0;
  // Zero bits fetched in place of bytes that Read did not deliver; grows by 8 per such fetch,
  // and only in a stream cut short does it exceed Count.
  unsigned Missing = 0;

 private:
  static constexpr unsigned FetchShift = 24;  // a byte fetched with Count 0 lands in bits 31-24
  Read& read_;
};

// Where a PieceBitStream stands in its source's pieces: the next byte and the end of the piece,
// and the zero bits it has buffered for bytes behind the end of the input. Kept apart from the
// bits themselves, so that the slow refill can take this by address while the bits, which it takes
// and gives back by value, stay in registers through the decode loop (a byte store of the output
// would otherwise force them back to memory after every literal).
template <class Source>
struct PieceInput {
  explicit PieceInput(Source& s) : source(&s) {}
  Source* source;
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  // Grows by 8 per zero byte buffered behind the end; not 0 once the source has handed out its
  // empty piece, after which it is not asked again.
  unsigned missing = 0;
};

// The input bits from a source that hands out the input in pieces rather than a byte per call:
// Next() returns the next piece as a pair of pointers, an empty one from the end of the input on,
// after which it is not asked again. The same bits as BitStream, with the same rule for the end
// (the missing bits, CutShort), but fetched eight bytes at a time into 64 bits: TopUp fills the
// buffer to 56 bits or more, which no item takes (a code of at most 21 bits, since a code tree
// whose root weighs at most FreqLimit is no deeper, and a distance of at most 14), so that an item
// finds its bits buffered and the fetches cost no branch on how many bits are left. Need still
// fetches when bits are missing, so that nothing rests on that bound.
template <class Source>
class PieceBitStream {
 public:
  explicit PieceBitStream(PieceInput<Source>& input) : input_(&input) {}

  [[gnu::always_inline]] inline void Fetch() { TopUp(); }
  [[gnu::always_inline]] inline void Need(unsigned bits) {
    if (Count < bits) [[unlikely]]
      Refill();
  }
  [[gnu::always_inline]] inline void TopUp() {
    PieceInput<Source>& in = *input_;
    if (in.end - in.next >= 8) [[likely]] {
      std::uint64_t word;
      std::memcpy(&word, in.next, 8);
      Buffer |= ToBigEndian(word) >> Count;
      in.next += (63 - Count) >> 3;
      Count |= 56;
    } else {
      Refill();
    }
  }
  [[gnu::always_inline]] inline unsigned Peek(unsigned bits) const {
    return static_cast<unsigned>(Buffer >> (64 - bits));
  }
  [[gnu::always_inline]] inline void Skip(unsigned bits) {
    Buffer <<= bits;
    Count -= bits;
  }
  [[gnu::always_inline]] inline bool CutShort() const { return input_->missing > Count; }

  // Left-aligned; below the Count (at most 63) valid bits come the bits of the bytes that follow
  // in the piece, or zeros: a fetch of a whole word ORs the same bits in again.
  std::uint64_t Buffer = 0;
  unsigned Count = 0;

 private:
  struct Bits {  // two registers on the way back from the refill
    std::uint64_t Buffer;
    unsigned Count;
  };
  static std::uint64_t ToBigEndian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
  }
  [[gnu::always_inline]] inline void Refill() {
    const Bits b = RefillBytes(*input_, Buffer, Count);
    Buffer = b.Buffer;
    Count = b.Count;
  }
  // A byte at a time, near the end of a piece and behind the end of the input.
  [[gnu::noinline]] static Bits RefillBytes(PieceInput<Source>& in, std::uint64_t buffer,
                                            unsigned count) {
    while (count < 56) {
      if (in.next == in.end && in.missing == 0) {
        const auto piece = in.source->Next();
        in.next = piece.first;
        in.end = piece.second;
      }
      std::uint64_t b = 0;
      if (in.next != in.end) {
        b = *in.next++;
      } else {
        in.missing += 8;
      }
      buffer |= b << (56 - count);
      count += 8;
    }
    return {buffer, count};
  }

  PieceInput<Source>* input_;
};

}  // namespace detail
}  // namespace expand
