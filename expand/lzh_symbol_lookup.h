// A lookup table over the top levels of the adaptive code tree, so that the decoder takes the
// first DecodeTableBits bits of a symbol in one step; kept in step with the tree as it changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/lzh_model.h"

namespace expand {

// Seven bits: each level more saves bit steps on long codes but brings more exchanges into the
// covered levels, whose repairs cost more than that (measured on large binaries and texts).
inline constexpr unsigned DecodeTableBits = 7;
inline constexpr unsigned DecodeTableSize = 1u << DecodeTableBits;
inline constexpr std::uint8_t NotCovered = 0xFF;  // Depth of a node below the table's levels
// A covered depth is below 16, so the AND of two depths is NotCovered only when neither node is
// covered; a code fits in 16 bits.
static_assert(DecodeTableBits < 16);

// One table entry: where the walk from the root along the entry's bits ends.
struct DecodeEntry {
  // NodeCount + symbol when the walk reached the leaf of that symbol within the table's top
  // DecodeTableBits - 1 levels; otherwise the node at depth DecodeTableBits where the walk goes
  // on, with that node's own ChildTable entry.
  std::uint16_t Value;
  std::uint16_t Bits;  // bits consumed: the depth of the leaf, or DecodeTableBits
  // The node the walk ended at: the leaf's node, where the model's update starts without looking
  // it up, or the same node as Value.
  std::uint16_t Node;
  std::uint16_t Padding;  // 8 bytes an entry, for a scaled index
};

// The table and what it needs to be repaired in place.
//
// Entries[b], for every string b of DecodeTableBits bits (first bit most significant): the walk
//   down from the root along b, stopping at a leaf or after DecodeTableBits bits. An entry is
//   thus right for any b whose first Bits bits are right, whatever the bits after them are; a
//   code of length L below DecodeTableBits fills 2^(DecodeTableBits - L) consecutive entries.
// Depth[n]: the depth of node n (the root 0, its children 1, ...) when it is below
//   DecodeTableBits, else NotCovered. The covered nodes are exactly those whose ChildTable entries
//   the entries were built from, so an exchange between two nodes of which neither is covered
//   leaves the table right. Covered nodes form the top of the tree: the parent of a covered node
//   is covered, and both nodes of a pair are covered or neither.
// Code[n]: for a covered node, the bits of its path from the root, right-aligned; undefined for
//   the others.
struct DecodeTable {
  DecodeEntry Entries[DecodeTableSize];
  std::uint8_t Depth[NodeCount];
  std::uint16_t Code[NodeCount];
};

// Builds the whole table from the tree: after InitModel and after every RebuildModel.
void BuildDecodeTable(DecodeTable& t, const ModelTables& m);

// Repairs the table after nodes n and l traded their child entries, when at least one of them is
// covered: the entries and marks of the two moved subtrees are redone, nothing else.
void RepairDecodeTable(DecodeTable& t, const ModelTables& m, unsigned n, unsigned l);

// The model hooks that keep a table in step with the tree it was built from.
struct DecodeTableHooks {
  DecodeTable& Table;
  ModelTables Model;
  void Rebuilt() { BuildDecodeTable(Table, Model); }
  void Exchanged(std::size_t n, std::size_t l) {
    if ((Table.Depth[n] & Table.Depth[l]) != NotCovered) {
      RepairDecodeTable(Table, Model, static_cast<unsigned>(n), static_cast<unsigned>(l));
    }
  }
};

}  // namespace expand
