// The model's update and rebuild written out step by step as the format states them, slow and
// plain, as the oracle that the shared model's tighter code is checked against.
#pragma once

#include <cstdint>
#include <cstring>

#include "expand/lzh_model.h"

namespace expand::reference {

// Keeps an adaptive prefix-code tree in arrays ordered by weight, where a child value of NodeCount
// or more marks a leaf. Update raises the weights from a symbol's leaf up to the root, swapping
// nodes to keep that order; when the root's weight has reached FreqLimit, it first has Rebuild
// halve the leaf weights and pair the nodes anew.
inline void Rebuild(const ModelTables& m) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;
  int j = 0;
  for (int i = 0; i < NodeCount; ++i) {
    if (child[i] >= NodeCount) {
      // Rounding up keeps a weight of 1 at 1 instead of 0.
      freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  for (int i = 0, node = SymbolCount; node < NodeCount; i += 2, ++node) {
    const unsigned f = freq[i] + freq[i + 1];
    // The scan stops at i + 1 at the latest, since f includes that weight; nodes of equal weight
    // stay before the new one.
    int k = node - 1;
    while (f < freq[k]) --k;
    ++k;
    const std::size_t moved = static_cast<std::size_t>(node - k) * sizeof(std::uint16_t);
    std::memmove(&freq[k + 1], &freq[k], moved);
    std::memmove(&child[k + 1], &child[k], moved);
    freq[k] = static_cast<std::uint16_t>(f);
    child[k] = static_cast<std::uint16_t>(i);
  }
  for (int i = 0; i < NodeCount; ++i) {
    const unsigned c = child[i];
    parent[c] = static_cast<std::uint16_t>(i);
    if (c < NodeCount) parent[c + 1] = static_cast<std::uint16_t>(i);
  }
}

inline void Update(const ModelTables& m, int symbol) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;
  // Must precede the leaf lookup, because a rebuild moves leaves.
  if (freq[RootNode] == FreqLimit) Rebuild(m);
  unsigned n = parent[NodeCount + symbol];
  do {
    const unsigned w = ++freq[n];
    if (freq[n + 1] < w) {
      // With weights 3, 3, 3, 5, raising the first to 4 swaps it with the third, giving 3, 3, 4,
      // 5.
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
    // The root's parent is 0, which ends the climb.
    n = parent[n];
  } while (n != 0);
}

}  // namespace expand::reference
