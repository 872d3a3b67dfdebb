// The LZHUF decoder core, with its read and write procedures as compile-time arguments so that
// the per-byte callbacks inline into the decode loop.
//
// Read and Write are callables of the BlockIOProc shape: (std::uint8_t* buffer,
// std::uint16_t count, std::uint16_t& done). The decoder always passes a count of 1. A read byte
// counts only when done is exactly 1; anything else (0 at the end of the input) reads as 0.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>

#include "expand/byte_copy.h"
#include "expand/lzh_decoder_storage.h"
#include "expand/lzh_distance_code.h"
#include "expand/lzh_error.h"
#include "expand/lzh_model.h"
#include "expand/lzh_node_depth.h"
#include "expand/lzh_symbol_lookup.h"

namespace expand {
namespace detail {

// The decode loop and its helpers go whole into the caller, with the caller's callbacks: the
// callbacks' state (buffer positions) and the decoder's (bit buffer, ring position) can then live
// in registers, out of reach of the byte stores to the ring and the output, which a compiler must
// otherwise assume may hit any memory.
#define LZH_HOT_INLINE [[gnu::always_inline]] inline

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

  LZH_HOT_INLINE void Fetch() {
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
  LZH_HOT_INLINE void Need(unsigned bits) {
    if (Count < bits) Fetch();
  }
  LZH_HOT_INLINE void TopUp() { Need(8); }
  LZH_HOT_INLINE unsigned Peek(unsigned bits) const { return Buffer >> (32 - bits); }
  LZH_HOT_INLINE void Skip(unsigned bits) {
    Buffer <<= bits;
    Count -= bits;
  }
  // True once the bits consumed reach beyond the last byte that Read delivered.
  LZH_HOT_INLINE bool CutShort() const { return Missing > Count; }

  std::uint32_t Buffer = 0;
  unsigned Count = 0;
  // Zero bits fetched in place of bytes that Read did not deliver; grows by 8 per such fetch,
  // and only in a stream cut short does it exceed Count.
  unsigned Missing = 0;

 private:
  static constexpr unsigned FetchShift = 24;  // a byte fetched with Count 0 lands in bits 31-24
  Read& read_;
};

// The input bits from a source that hands out the input in pieces rather than a byte per call:
// Next() returns the next piece as a pair of pointers, an empty one from the end of the input on,
// after which it is not asked again. The same bits as BitStream, with the same rule for the end
// (Missing, CutShort), but fetched eight bytes at a time into 64 bits: TopUp fills the buffer to
// 56 bits or more, which no item takes (a code of at most 21 bits, since a code tree whose root
// weighs at most FreqLimit is no deeper, and a distance of at most 14), so that an item finds its
// bits buffered and the fetches cost no branch on how many bits are left. Need still fetches
// when bits are missing, so that nothing rests on that bound.
template <class Source>
class PieceBitStream {
 public:
  explicit PieceBitStream(Source& source) : source_(source) {}

  LZH_HOT_INLINE void Fetch() { TopUp(); }
  LZH_HOT_INLINE void Need(unsigned bits) {
    if (Count < bits) [[unlikely]] Refill();
  }
  LZH_HOT_INLINE void TopUp() {
    if (end_ - next_ >= 8) [[likely]] {
      std::uint64_t word;
      std::memcpy(&word, next_, 8);
      Buffer |= ToBigEndian(word) >> Count;
      next_ += (63 - Count) >> 3;
      Count |= 56;
    } else {
      Refill();
    }
  }
  LZH_HOT_INLINE unsigned Peek(unsigned bits) const {
    return static_cast<unsigned>(Buffer >> (64 - bits));
  }
  LZH_HOT_INLINE void Skip(unsigned bits) {
    Buffer <<= bits;
    Count -= bits;
  }
  LZH_HOT_INLINE bool CutShort() const { return Missing > Count; }

  // Left-aligned; below the Count (at most 63) valid bits come the bits of the bytes that follow
  // in the piece, or zeros: a fetch of a whole word ORs the same bits in again.
  std::uint64_t Buffer = 0;
  unsigned Count = 0;
  unsigned Missing = 0;  // zero bits buffered for bytes behind the end of the input

 private:
  static std::uint64_t ToBigEndian(std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
  }
  // A byte at a time, near the end of a piece and behind the end of the input.
  [[gnu::noinline]] void Refill() {
    while (Count < 56) {
      if (next_ == end_ && !ended_) {
        const auto piece = source_.Next();
        next_ = piece.first;
        end_ = piece.second;
        ended_ = next_ == end_;
      }
      std::uint64_t b = 0;
      if (next_ != end_) {
        b = *next_++;
      } else {
        Missing += 8;
      }
      Buffer |= b << (56 - Count);
      Count += 8;
    }
  }

  Source& source_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  bool ended_ = false;
};

// Decodes one symbol: the table takes its first bits at once, a longer code goes on bit by bit.
// Returns the leaf's ChildTable value, NodeCount + symbol, and sets `length` to the length of its
// code and `leaf` to the leaf's node. Does not update the model.
template <class Bits>
LZH_HOT_INLINE unsigned DecodeSymbol(Bits& bits, const DecodeTable& table,
                                     const std::uint16_t* child, unsigned& length,
                                     unsigned& leaf) {
  static_assert(DecodeTableBits <= 8, "between items only 8 bits are sure to be buffered");
  const DecodeEntry e = table.Entries[bits.Peek(DecodeTableBits)];
  bits.Skip(e.Bits);
  length = e.Bits;
  unsigned v = e.Value;
  unsigned node = e.Node;
  if (v < NodeCount) {
    v = child[node];
    while (v < NodeCount) {
      bits.Need(1);
      node = v + bits.Peek(1);
      v = child[node];
      bits.Skip(1);
      ++length;
    }
  }
  leaf = node;
  return v;
}

// The distance code as one lookup on the leading byte: the upper six bits already shifted into
// place, and the whole length of the code, L + 6 bits (9-14), whose last six bits are the lower
// six bits of the distance.
struct DistanceDecode {
  std::array<std::uint16_t, 256> High{};
  std::array<std::uint8_t, 256> Bits{};
};
inline constexpr unsigned DistanceLowBits = 6;
inline constexpr DistanceDecode MakeDistanceDecode() {
  DistanceDecode d;
  for (unsigned b = 0; b < 256; ++b) {
    d.High[b] = static_cast<std::uint16_t>(DistanceHighTable[b] << DistanceLowBits);
    d.Bits[b] = static_cast<std::uint8_t>(DistanceLengthTable[b] + DistanceLowBits);
  }
  return d;
}
inline constexpr DistanceDecode DistanceDecoding = MakeDistanceDecode();

// Decodes one match distance, 0-4095, and ends the item.
template <class Bits>
LZH_HOT_INLINE unsigned DecodeDistance(Bits& bits) {
  bits.Need(8);
  const unsigned b = bits.Peek(8);
  const unsigned length = DistanceDecoding.Bits[b];
  bits.Need(length);
  const unsigned low = bits.Peek(length) & ((1u << DistanceLowBits) - 1);
  bits.Skip(length);
  bits.TopUp();
  return DistanceDecoding.High[b] + low;
}

}  // namespace detail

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

  LZH_HOT_INLINE void Literal(std::uint8_t c) {
    Put(c);
    ring_[pos_] = c;
    pos_ = (pos_ + 1) & RingMask;
  }

  // A copy of the `length` bytes that begin `distance` + 1 bytes back.
  LZH_HOT_INLINE void Match(unsigned distance, unsigned length) {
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
  LZH_HOT_INLINE void Put(std::uint8_t c) {
    std::uint16_t done;  // set by the procedure, never looked at
    write_(&c, 1, done);
  }

  std::uint8_t* const ring_;
  Write& write_;
  unsigned pos_ = FirstRingPos;  // where the next byte goes
};

namespace detail {

// The decoder's model hooks: its lookup table and its node depths, kept in step with the tree.
struct DecoderHooks {
  DecodeTableHooks Table;
  NodeDepthHooks Depths;
  void Rebuilt() {
    Table.Rebuilt();
    Depths.Rebuilt();
  }
  void Exchanged(std::size_t n, std::size_t l) {
    Table.Exchanged(n, l);
    Depths.Exchanged(n, l);
  }
  unsigned Depth(std::size_t n) const { return Depths.Depth(n); }
};

// Decodes the items of a stream of Count bytes from `bits` into `output`, which takes
// Literal(byte) and Match(distance, length) (RingOutput, or anything else that keeps the items).
// A damaged item raises ElzhStreamDamaged before it reaches the output.
template <class Bits, class Output>
LZH_HOT_INLINE void DecodeItems(std::int32_t Count, const ModelTables& model, Bits& bits,
                                Output& output) {
  InitModel(model);
  // The lookup table and the node depths are derived from the model tables and kept in step with
  // them; they live on the stack for this call (about 3.7 KB), beside the four tables obtained
  // through AllocTables.
  DecodeTable table;
  BuildDecodeTable(table, model);
  NodeDepths depths;
  BuildNodeDepths(depths, model);
  DecoderHooks hooks{{table, model}, {depths, model}};

  // Bytes still to produce: the decode stops at 0, as no item may carry the output past Count.
  std::int64_t Left = Count;
  if (Left <= 0) return;  // neither reads nor writes

  // Counted here, so that the test for a rebuild need not wait for the root weight's last store.
  unsigned untilRebuild = UpdatesBeforeRebuild(model);
  bits.Fetch();
  do {
    unsigned codeLength;
    unsigned leaf;
    const unsigned v = DecodeSymbol(bits, table, model.ChildTable, codeLength, leaf);
    if (untilRebuild == 0) [[unlikely]] {
      UpdateModelWith(model, static_cast<int>(v - NodeCount), hooks);
      untilRebuild = UpdatesBeforeRebuild(model);
    } else {
      --untilRebuild;
      UpdateModelFromLeaf(model, leaf, codeLength, hooks);
    }
    if (v < NodeCount + FirstMatchSymbol) {
      bits.TopUp();
      if (bits.CutShort()) [[unlikely]]
        throw ElzhStreamDamaged(StreamDamage::CutShort);
      output.Literal(static_cast<std::uint8_t>(v - NodeCount));
      --Left;
    } else {
      const unsigned d = DecodeDistance(bits);
      const unsigned length = v - NodeCount - MatchSymbolBias;
      if (bits.CutShort()) [[unlikely]]
        throw ElzhStreamDamaged(StreamDamage::CutShort);
      if (length > Left) [[unlikely]]
        throw ElzhStreamDamaged(StreamDamage::MatchPastEnd);
      output.Match(d, length);
      Left -= length;
    }
  } while (Left > 0);
}

// The decoder's tables around a decode: obtained, handed to `decode`, and released whether it
// returns or raises; a failed release raises ElzhException in place of what `decode` raised.
template <class Decode>
LZH_HOT_INLINE void WithTables(Decode&& decode) {
  DecoderTables tables;
  AllocTables(tables);
  try {
    decode(tables);
  } catch (...) {
    FreeTables(tables);
    throw;
  }
  FreeTables(tables);
}

}  // namespace detail

#undef LZH_HOT_INLINE

// Writes exactly Count bytes decoded from the stream that `read` delivers. A stream whose decoding
// consumes bits beyond the last byte delivered, or whose last match runs past Count, raises
// ElzhStreamDamaged before that item writes anything; bytes behind a complete stream are never
// asked for beyond the usual read-ahead. A Count of 0 or less calls neither procedure. Exceptions
// from either procedure pass out unchanged after the tables are released; a failed release raises
// ElzhException in their place.
template <class Read, class Write>
[[gnu::always_inline]] inline void LzhDecodeWith(std::int32_t Count, Read& read, Write& write) {
  detail::WithTables([&](const DecoderTables& tables) {
    detail::BitStream<Read> bits(read);
    RingOutput<Write> output(tables.RingBuffer, write);
    detail::DecodeItems(Count, tables.Model, bits, output);
  });
}

// The same decoding of the input that `source` hands out in pieces (see PieceBitStream), with the
// same verdicts, into `output`, which takes Literal(byte) and Match(distance, length): a
// RingOutput over a ring of the caller's gives the writes of LzhDecodeWith. There are no Read calls
// to time: the source is asked for its pieces as the bits run out, a few bytes ahead. The tables'
// ring is not used.
template <class Source, class Output>
[[gnu::always_inline]] inline void LzhDecodePieces(std::int32_t Count, Source& source,
                                                   Output& output) {
  detail::WithTables([&](const DecoderTables& tables) {
    detail::PieceBitStream<Source> bits(source);
    detail::DecodeItems(Count, tables.Model, bits, output);
  });
}

}  // namespace expand
