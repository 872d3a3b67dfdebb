// The adaptive Huffman model of the LZHUF format, shared by the decoder and the packer so that
// the two can never drift apart. Every rule here, tie-breaks and rebuild point included, is part
// of the stream format.
#pragma once

#include <cstdint>

namespace expand {

inline constexpr int RingSize = 4096;     // history ring; positions are taken mod 4096
inline constexpr int RingMask = RingSize - 1;
inline constexpr int MaxMatch = 60;       // longest match
inline constexpr int MinMatch = 3;        // shortest match
inline constexpr int SymbolCount = 314;   // 0-255 literals, 256-313 matches of length 3-60
inline constexpr int NodeCount = 627;     // 2 * SymbolCount - 1 nodes of the code tree
inline constexpr int RootNode = 626;      // NodeCount - 1
inline constexpr int FirstMatchSymbol = 256;
inline constexpr int MatchSymbolBias = 253;          // length = symbol - 253
inline constexpr std::uint16_t FreqLimit = 0x8000;   // root weight that triggers a rebuild
inline constexpr std::uint16_t SentinelWeight = 0xFFFF;
inline constexpr std::uint8_t PreFill = 0x20;        // ring positions 0..FirstRingPos-1
inline constexpr int FirstRingPos = RingSize - MaxMatch;  // 4036: where the first byte goes

inline constexpr int FreqTableSize = NodeCount + 1;               // 628: nodes + sentinel
inline constexpr int ChildTableSize = NodeCount;                  // 627
inline constexpr int ParentTableSize = NodeCount + SymbolCount;   // 941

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
struct ModelTables {
  std::uint16_t* FreqTable;
  std::uint16_t* ChildTable;
  std::uint16_t* ParentTable;
};

// Sets the starting tree: symbols 0-115 get 9-bit codes, 116-313 8-bit codes.
void InitModel(const ModelTables& m);

// Halves the leaf weights (rounding up) and rebuilds the tree; the root stays at node 626.
void RebuildModel(const ModelTables& m);

// Counts one occurrence of `symbol`, rebuilding first when the root weight has reached FreqLimit.
// Every node from the symbol's leaf to the root gains one; a node that outgrows its equals trades
// contents (weight and child entry) with the last node of its old weight.
inline void UpdateModel(const ModelTables& m, int symbol) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;
  if (freq[RootNode] == FreqLimit) RebuildModel(m);
  unsigned n = parent[NodeCount + symbol];
  do {
    const unsigned w = ++freq[n];
    if (freq[n + 1] < w) {
      // The order is broken: find the last node still below w (the sentinel stops the scan).
      unsigned l = n + 1;
      while (freq[l + 1] < w) ++l;
      freq[n] = freq[l];
      freq[l] = static_cast<std::uint16_t>(w);
      const unsigned i = child[n];
      const unsigned j = child[l];
      child[l] = static_cast<std::uint16_t>(i);
      parent[i] = static_cast<std::uint16_t>(l);
      if (i < NodeCount) parent[i + 1] = static_cast<std::uint16_t>(l);
      child[n] = static_cast<std::uint16_t>(j);
      parent[j] = static_cast<std::uint16_t>(n);
      if (j < NodeCount) parent[j + 1] = static_cast<std::uint16_t>(n);
      n = l;
    }
    n = parent[n];
  } while (n != 0);
}

}  // namespace expand
