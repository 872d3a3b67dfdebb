// The adaptive Huffman model of the LZHUF format, shared by the decoder and the packer so that
// the two can never drift apart. Every rule here, tie-breaks and rebuild point included, is part
// of the stream format.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace expand {

inline constexpr int RingSize = 4096;  // history ring; positions are taken mod 4096
inline constexpr int RingMask = RingSize - 1;
inline constexpr int MaxMatch = 60;      // longest match
inline constexpr int MinMatch = 3;       // shortest match
inline constexpr int SymbolCount = 314;  // 0-255 literals, 256-313 matches of length 3-60
inline constexpr int NodeCount = 627;    // 2 * SymbolCount - 1 nodes of the code tree
inline constexpr int RootNode = 626;     // NodeCount - 1
inline constexpr int FirstMatchSymbol = 256;
inline constexpr int MatchSymbolBias = 253;         // length = symbol - 253
inline constexpr std::uint16_t FreqLimit = 0x8000;  // root weight that triggers a rebuild
inline constexpr std::uint16_t SentinelWeight = 0xFFFF;
inline constexpr std::uint8_t PreFill = 0x20;             // ring positions 0..FirstRingPos-1
inline constexpr int FirstRingPos = RingSize - MaxMatch;  // 4036: where the first byte goes

inline constexpr int FreqTableSize = NodeCount + 1;              // 628: nodes + sentinel
inline constexpr int ChildTableSize = NodeCount;                 // 627
inline constexpr int ParentTableSize = NodeCount + SymbolCount;  // 941

// The code tree, kept in the sibling order: weights never decrease with the node index.
//
// FreqTable[n], n < 627: weight of node n; FreqTable[626] is the root and the largest weight.
//   FreqTable[627] is the sentinel 65535; it never changes and ends the update's upward scan.
//   The root weight grows by exactly one per coded symbol and is rebuilt before it can pass
//   FreqLimit, so no weight overflows 16 bits.
// ChildTable[n]: a value v >= 627 makes node n the leaf of symbol v - 627; a value v < 627 makes
//   it an inner node whose children are node v (bit 0) and node v + 1 (bit 1); v is always even.
// ParentTable[n], n < 627: parent of node n; ParentTable[626] (the root's) is 0, which ends the
//   walk to the root (node 0 holds the lowest weight and is never a parent).
//   ParentTable[627 + s]: the node that currently is the leaf of symbol s.
//
// A view of three addresses. The inline steps below take it by value, and the decoder hands the
// out-of-line functions a copy, so that the decode loop's own copy never has its address taken: no
// byte store can then change it, and the loop need not load it again after every byte it writes.
struct ModelTables {
  std::uint16_t* FreqTable;
  std::uint16_t* ChildTable;
  std::uint16_t* ParentTable;
};

// Sets the starting tree: symbols 0-115 get 9-bit codes, 116-313 8-bit codes.
void InitModel(const ModelTables& m);

// Halves the leaf weights (rounding up) and rebuilds the tree; the root stays at node 626.
void RebuildModel(const ModelTables& m);

// What an update reports to a caller that keeps structures derived from the tree (the decoder's
// lookup table). The plain update reports nothing.
struct NoModelHooks {
  // After RebuildModel: the whole tree may have changed.
  void Rebuilt() {}
  // After nodes n and l (n < l) traded their child entries: the subtrees under n and l moved,
  // while the two nodes kept their own places in the tree.
  void Exchanged(std::size_t /*n*/, std::size_t /*l*/) {}
};

// Hooks may also tell the depth of every node (the root 0) as the tree stands, through
// Depth(node); the decoder's do (NodeDepthHooks). The climb after an exchange then counts its
// levels too.
template <class Hooks>
concept KnowsDepths = requires(const Hooks& h, std::size_t n) {
  { h.Depth(n) } -> std::convertible_to<unsigned>;
};

namespace model_detail {

// The last node of weight `weight` from `first` on, where `first` has that weight; `end` is the end
// of the weight table. Weights from `first` on never decrease, and the sentinel ends them.
inline std::uint16_t* LastOfWeight(std::uint16_t* first, unsigned weight,
                                   [[maybe_unused]] const std::uint16_t* end) {
#if defined(__SSE2__)
  // Eight weights at a time, so that a run of equal weights costs one branch per eight nodes and
  // not one per node, each hard to predict. The loads stay inside the table; the last few nodes
  // below its end go one by one.
  const __m128i w = _mm_set1_epi16(static_cast<short>(weight));
  std::uint16_t* next = first + 1;
  while (end - next >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
    // Two bits per weight that equals `weight`; the run ends at the first weight that does not.
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, w)));
    if (equal != 0xFFFF) {
      // The first bit that is clear lies in the low 16, so ~equal is never 0; its index is twice
      // the offset of the first weight that differs, and so the byte offset of that weight.
      const auto bytes = static_cast<unsigned>(__builtin_ctz(~equal));
      return reinterpret_cast<std::uint16_t*>(reinterpret_cast<char*>(next) + bytes) - 1;
    }
    next += 8;
  }
  first = next - 1;
#endif
  while (first[1] <= weight) ++first;
  return first;
}

// The rest of an update from node n on, where the first exchange is due: the exchange, and the
// climb to the root with any further exchanges. Kept out of line so that the climb without
// exchanges, which most levels of most updates are, stays a tight loop whose registers need not
// survive a call.
// The tables come as three arguments, which travel in registers, rather than as one ModelTables,
// which a call would have to copy to the stack.
template <class Hooks>
[[gnu::noinline]] void ClimbExchanging(std::uint16_t* const freq, std::uint16_t* const child,
                                       std::uint16_t* const parent, std::size_t node,
                                       Hooks& hooks) {
  std::uint16_t* f = freq + node;  // the weight of the node to count
  for (;;) {
    // The node weighs as much as the node after it. Find the last node l of that weight (the
    // sentinel stops the scan); n and l trade their child entries, and the increment lands on l.
    const unsigned old = *f;
    std::uint16_t* const last = LastOfWeight(f + 1, old, freq + FreqTableSize);
    *last = static_cast<std::uint16_t>(old + 1);
    const auto n = static_cast<std::size_t>(f - freq);
    const auto l = static_cast<std::size_t>(last - freq);
    const unsigned i = child[n];
    const unsigned j = child[l];
    child[l] = static_cast<std::uint16_t>(i);
    child[n] = static_cast<std::uint16_t>(j);
    // For a leaf the second store repeats the first, in place of a branch on whether the child is
    // a leaf, which the processor could not predict.
    parent[i] = static_cast<std::uint16_t>(l);
    parent[i + (i < NodeCount)] = static_cast<std::uint16_t>(l);
    parent[j] = static_cast<std::uint16_t>(n);
    parent[j + (j < NodeCount)] = static_cast<std::uint16_t>(n);
    hooks.Exchanged(n, l);
    // On up to the next exchange, or to the root.
    std::size_t up = parent[l];
    if constexpr (KnowsDepths<Hooks>) {
      // The levels from l's parent up to the root's child: counted, as in the first climb. The
      // node l keeps its place, and so its depth, in the exchange.
      unsigned levels = hooks.Depth(l) - 1;
      for (; levels != 0; --levels) {
        f = freq + up;
        if (f[1] <= f[0]) break;
        ++f[0];
        up = parent[up];
      }
      if (levels == 0) {
        ++freq[RootNode];
        return;
      }
    } else {
      for (;;) {
        if (up == RootNode) {
          ++freq[RootNode];
          return;
        }
        f = freq + up;
        if (f[1] <= f[0]) break;
        ++f[0];
        up = parent[up];
      }
    }
  }
}

}  // namespace model_detail

// Counts one occurrence of `symbol`, rebuilding first when the root weight has reached FreqLimit.
// Every node from the symbol's leaf to the root gains one. A node whose new weight would pass the
// node after it trades contents (weight and child entry) with the last node of its old weight,
// and the climb goes on from that node's place; so the weights keep their order. The root,
// below the sentinel, never trades. The one implementation of the update, for the packer, the
// decoder and anything else that evolves the model.
//
// The format states the test as "the next node weighs less than the incremented weight w"; for
// integers that is "the next node weighs at most the old weight", which is what is tested here,
// before the increment. Likewise for the scan.
template <class Hooks>
inline void UpdateModelWith(ModelTables m, int symbol, Hooks& hooks) {
  std::uint16_t* const freq = m.FreqTable;
  if (freq[RootNode] == FreqLimit) {
    RebuildModel(m);
    hooks.Rebuilt();
  }
  const std::uint16_t* const parent = m.ParentTable;
  std::size_t n = parent[NodeCount + symbol];
  do {
    std::uint16_t* const f = freq + n;
    if (f[1] <= f[0]) [[unlikely]] {
      model_detail::ClimbExchanging(m.FreqTable, m.ChildTable, m.ParentTable, n, hooks);
      return;
    }
    ++f[0];
    n = parent[n];
  } while (n != RootNode);
  ++freq[RootNode];
}

// How many updates can follow before one rebuilds first: the root gains exactly one per update.
inline unsigned UpdatesBeforeRebuild(ModelTables m) {
  return FreqLimit - m.FreqTable[RootNode];
}

// The same update when no rebuild is due (UpdatesBeforeRebuild is not 0), for a caller that knows
// the symbol's leaf node and `length`, the length of its code in the tree as it stands (the
// decoder, which has just read the code; the encoder, which has just written it). The climb up to
// the first exchange then counts its levels instead of testing every node it reaches for the
// root: the loop's exit no longer waits for the parent link to be loaded, so the processor runs
// ahead through the levels. An exchange moves the climb to another node whose depth may differ;
// from there the climb counts on when the hooks know the depths (KnowsDepths), and tests for the
// root when they do not.
//
// With `top` above 0, for a code of at least `top` bits, the climb comes in two parts: the levels
// below the top `top`, then those, unrolled. A decoder that has just walked the levels below a
// table of `top` bits one by one climbs them in a loop of the same count, whose exit the processor
// foresees from the walk's; the top levels have no exit to foresee.
//
// Each loop writes its step out: with the step in a shared helper, gcc merged the loops' calls of
// ClimbExchanging into one, and the decoder ran 2% slower.
template <unsigned top = 0, class Hooks>
inline void UpdateModelFromLeaf(ModelTables m, std::size_t leaf, unsigned length, Hooks& hooks) {
  std::uint16_t* const freq = m.FreqTable;
  const std::uint16_t* const parent = m.ParentTable;
  std::size_t n = leaf;
  for (unsigned below = length - top; below != 0; --below) {
    std::uint16_t* const f = freq + n;
    if (f[1] <= f[0]) [[unlikely]] {
      model_detail::ClimbExchanging(m.FreqTable, m.ChildTable, m.ParentTable, n, hooks);
      return;
    }
    ++f[0];
    n = parent[n];
  }
#pragma GCC unroll 16
  for (unsigned level = 0; level < top; ++level) {
    std::uint16_t* const f = freq + n;
    if (f[1] <= f[0]) [[unlikely]] {
      model_detail::ClimbExchanging(m.FreqTable, m.ChildTable, m.ParentTable, n, hooks);
      return;
    }
    ++f[0];
    n = parent[n];
  }
  ++freq[RootNode];
}

// The update of a symbol whose code has `length` bits, rebuilding first when due.
template <class Hooks>
inline void UpdateModelWith(ModelTables m, int symbol, unsigned length, Hooks& hooks) {
  if (UpdatesBeforeRebuild(m) == 0) [[unlikely]] {
    UpdateModelWith(m, symbol, hooks);
    return;
  }
  UpdateModelFromLeaf(m, m.ParentTable[NodeCount + symbol], length, hooks);
}

inline void UpdateModel(ModelTables m, int symbol) {
  NoModelHooks none;
  UpdateModelWith(m, symbol, none);
}

inline void UpdateModel(ModelTables m, int symbol, unsigned length) {
  NoModelHooks none;
  UpdateModelWith(m, symbol, length, none);
}

}  // namespace expand
