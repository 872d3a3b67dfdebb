// The LZHUF decoder core, with its read and write procedures as compile-time arguments so that
// the per-byte callbacks inline into the decode loop; the bit readers are in lzh_bit_streams.h,
// the outputs in ring_output.h and window_output.h.
//
// Read and Write are callables of the BlockIOProc shape: (std::uint8_t* buffer,
// std::uint16_t count, std::uint16_t& done). The decoder always passes a count of 1. A read byte
// counts only when done is exactly 1; anything else (0 at the end of the input) reads as 0.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "expand/block_io.h"
#include "expand/lzh_bit_streams.h"
#include "expand/lzh_decoder_storage.h"
#include "expand/lzh_distance_code.h"
#include "expand/lzh_error.h"
#include "expand/lzh_model.h"
#include "expand/lzh_node_depth.h"
#include "expand/lzh_symbol_lookup.h"
#include "expand/ring_output.h"

namespace expand {
namespace detail {

// The decode loop and its helpers go whole into the caller, with the caller's callbacks: the
// callbacks' state (buffer positions) and the decoder's (bit buffer, ring position) can then live
// in registers, out of reach of the byte stores to the ring and the output, which a compiler must
// otherwise assume may hit any memory.
#define LZH_HOT_INLINE [[gnu::always_inline]] inline

// Decodes one symbol: the table takes its first bits at once, a longer code goes on bit by bit.
// Returns the leaf's ChildTable value, NodeCount + symbol, and sets `length` to the length of its
// code and `leaf` to the leaf's node. Does not update the model.
template <class Bits>
LZH_HOT_INLINE unsigned DecodeSymbol(Bits& bits, const DecodeTable& table,
                                     const std::uint16_t* child, unsigned& length, unsigned& leaf) {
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

// The decoder's model hooks: its lookup table and its node depths, kept in step with the tree.
struct DecoderHooks {
  DecodeTableHooks Table;
  NodeDepthHooks Depths;
  void Rebuilt() {
    Table.Rebuilt();
    Depths.Rebuilt();
  }
  // The depths tell both whether the table needs repair (a node above the table's last level is
  // covered by it) and whether they must be redone themselves; nearly always the two nodes lie at
  // the same depth, and then one comparison settles both.
  void Exchanged(std::size_t n, std::size_t l) {
    const unsigned depth = Depths.Depth(n);
    if (depth != Depths.Depth(l)) [[unlikely]] {
      Table.Exchanged(n, l);
      RedoSubtreeDepths(Depths.Depths, Depths.Model, static_cast<unsigned>(n),
                        static_cast<unsigned>(l));
    } else if (depth < DecodeTableBits) {
      RepairDecodeTable(Table.Table, Table.Model, static_cast<unsigned>(n),
                        static_cast<unsigned>(l));
    }
  }
  unsigned Depth(std::size_t n) const { return Depths.Depth(n); }
};

// The model's update for a symbol just decoded, when no rebuild is due: its leaf and the length
// of its code come from the decode. A code of the table's length or longer climbs the levels that
// the walk went down in a loop of the walk's count, then the table's levels unrolled. Plain
// inline, not forced: forced in early, it had gcc lay out the decode loop's blocks otherwise, and
// hzl expand ran 3% slower.
template <class Hooks>
inline void UpdateDecodedSymbol(ModelTables model, unsigned leaf, unsigned length, Hooks& hooks) {
  if (length >= DecodeTableBits) {
    UpdateModelFromLeaf<DecodeTableBits>(model, leaf, length, hooks);
  } else {
    UpdateModelFromLeaf(model, leaf, length, hooks);
  }
}

// Decodes the items of a stream of Count bytes from `bits` into `output`, which takes
// Literal(byte) and Match(distance, length) (RingOutput, or anything else that keeps the items).
// A damaged item ends the decode with its damage before it reaches the output.
//
// Model is ModelTables, a copy of the loop's own, or a reference to tables held elsewhere, read at
// each use: the better choice depends on how many registers the reader and the output leave free.
template <class Model, class Bits, class Output>
LZH_HOT_INLINE std::optional<StreamDamage> DecodeItems(std::int32_t Count, Model model, Bits& bits,
                                                       Output& output) {
  InitModel(ModelTables{model});
  // The lookup table and the node depths are derived from the model tables and kept in step with
  // them; they live on the stack for this call (about 3.7 KB).
  DecodeTable table;
  BuildDecodeTable(table, ModelTables{model});
  NodeDepths depths;
  BuildNodeDepths(depths, ModelTables{model});
  DecoderHooks hooks{{table, model}, {depths, model}};

  // Bytes still to produce: the decode stops at 0, as no item may carry the output past Count.
  std::int64_t Left = Count;
  if (Left <= 0) return std::nullopt;  // neither reads nor writes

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
      UpdateDecodedSymbol(ModelTables{model}, leaf, codeLength, hooks);
    }
    if (v < NodeCount + FirstMatchSymbol) {
      bits.TopUp();
      if (bits.CutShort()) [[unlikely]]
        return StreamDamage::CutShort;
      output.Literal(static_cast<std::uint8_t>(v - NodeCount));
      --Left;
    } else {
      const unsigned d = DecodeDistance(bits);
      const unsigned length = v - NodeCount - MatchSymbolBias;
      if (bits.CutShort()) [[unlikely]]
        return StreamDamage::CutShort;
      if (length > Left) [[unlikely]]
        return StreamDamage::MatchPastEnd;
      output.Match(d, length);
      Left -= length;
    }
  } while (Left > 0);
  return std::nullopt;
}

// The three model tables in one block, for a decoder that keeps them in its own frame.
struct ModelStorage {
  std::uint16_t Freq[FreqTableSize];
  std::uint16_t Child[ChildTableSize];
  std::uint16_t Parent[ParentTableSize];
  ModelTables Tables() { return {Freq, Child, Parent}; }
};

// The decoder's tables around a decode: obtained, handed to `decode`, and released after it;
// `decode`'s error, or ElzhException when the tables cannot be obtained, or when their release
// fails (in place of `decode`'s error).
template <class Decode>
LZH_HOT_INLINE platform::Error WithTables(Decode&& decode) {
  DecoderTables tables;
  if (platform::Error error = AllocTables(tables)) return error;
  platform::Error error = decode(tables);
  if (platform::Error freed = FreeTables(tables)) return freed;
  return error;
}

}  // namespace detail

#undef LZH_HOT_INLINE

// Writes exactly Count bytes decoded from the stream that `read` delivers. A stream whose decoding
// consumes bits beyond the last byte delivered, or whose last match runs past Count, ends with
// ElzhStreamDamaged before that item writes anything; bytes behind a complete stream are never
// asked for beyond the usual read-ahead. A Count of 0 or less calls neither procedure. Once a
// procedure has stopped (CanStop, block_io.h) the decode reports no damage of its own: the
// procedure keeps its error. ElzhException when the tables cannot be obtained or released (a
// failed release in place of any other error).
template <class Read, class Write>
[[gnu::always_inline]] inline platform::Error LzhDecodeWith(std::int32_t Count, Read& read,
                                                            Write& write) {
  return detail::WithTables([&](const DecoderTables& tables) -> platform::Error {
    detail::BitStream<Read> bits(read);
    RingOutput<Write> output(tables.RingBuffer, write);
    const std::optional<StreamDamage> damage =
        detail::DecodeItems<const ModelTables&>(Count, tables.Model, bits, output);
    if (!damage || HasStopped(read) || HasStopped(write)) return {};
    return DamageError(*damage);
  });
}

// What a decode in pieces leaves of its input. A stream ends at the byte that holds its last used
// bit; the decoder has read a few bytes beyond it, and gives them back here: first the whole
// bytes it had fetched but not used (at most seven, copied out of its bit buffer, as the piece
// they came from may be gone), then the rest of the piece it stopped in, which stays valid until
// the source is asked for another.
struct PiecesLeft {
  std::array<std::uint8_t, 8> Held{};
  unsigned HeldCount = 0;
  const std::uint8_t* Next = nullptr;
  const std::uint8_t* End = nullptr;
  bool Ended = false;  // the source has handed out its empty piece: nothing follows
  // How the stream showed itself damaged, if it did; then nothing above has a meaning.
  std::optional<StreamDamage> Damage;
};

// The same decoding of the input that `source` hands out in pieces (see PieceBitStream), with the
// same verdicts, into `output`, which takes Literal(byte) and Match(distance, length): a
// RingOutput over a ring of the caller's gives the writes of LzhDecodeWith. There are no Read calls
// to time: the source is asked for its pieces as the bits run out, a few bytes ahead. Nothing is
// obtained through the memory manager, so there is no ElzhException. Returns the input behind
// the stream's last byte, which may be the next stream, or the stream's damage.
template <class Source, class Output>
[[gnu::always_inline]] inline PiecesLeft LzhDecodePieces(std::int32_t Count, Source& source,
                                                         Output& output) {
  // The model in this frame (4.4 KB), beside the lookup table: the decode loop then reaches every
  // table at a fixed offset from the stack pointer, and needs no registers for their addresses.
  detail::ModelStorage storage;
  detail::PieceInput<Source> input(source);
  detail::PieceBitStream<Source> bits(input);
  PiecesLeft left;
  left.Damage = detail::DecodeItems<ModelTables>(Count, storage.Tables(), bits, output);
  if (left.Damage) return left;

  // Of the bits still buffered, the first Count % 8 are the padding of the stream's last byte;
  // the whole bytes after them were fetched ahead, the zero bytes put in for the end excepted.
  const unsigned partial = bits.Count % 8;
  const unsigned whole = bits.Count / 8;
  left.HeldCount = whole > input.missing / 8 ? whole - input.missing / 8 : 0;
  const std::uint64_t held = bits.Buffer << partial;
  for (unsigned i = 0; i < left.HeldCount; ++i) {
    left.Held[i] = static_cast<std::uint8_t>(held >> (56 - 8 * i));
  }
  left.Next = input.next;
  left.End = input.end;
  left.Ended = input.missing != 0;
  return left;
}

}  // namespace expand
