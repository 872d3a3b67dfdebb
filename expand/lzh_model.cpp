// Start and rebuild of the adaptive model (the update is inline in the header).
#include "expand/lzh_model.h"

#include <cstring>

namespace expand {

void InitModel(const ModelTables& m) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;
  for (int s = 0; s < SymbolCount; ++s) {
    freq[s] = 1;
    child[s] = static_cast<std::uint16_t>(s + NodeCount);
    parent[s + NodeCount] = static_cast<std::uint16_t>(s);
  }
  for (int j = SymbolCount, i = 0; j < NodeCount; ++j, i += 2) {
    freq[j] = static_cast<std::uint16_t>(freq[i] + freq[i + 1]);
    child[j] = static_cast<std::uint16_t>(i);
    parent[i] = parent[i + 1] = static_cast<std::uint16_t>(j);
  }
  freq[NodeCount] = SentinelWeight;
  parent[RootNode] = 0;
}

void RebuildModel(const ModelTables& m) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;

  // Collect the leaves into places 0-313, in their former order, with halved weights.
  int j = 0;
  for (int i = 0; i < NodeCount; ++i) {
    if (child[i] >= NodeCount) {
      freq[j] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      child[j] = child[i];
      ++j;
    }
  }
  // Join pairs into inner nodes; each new node goes after all nodes of equal weight.
  for (int i = 0, node = SymbolCount; node < NodeCount; i += 2, ++node) {
    const unsigned f = freq[i] + freq[i + 1];
    int k = node - 1;
    while (f < freq[k]) --k;
    ++k;
    const std::size_t moved = static_cast<std::size_t>(node - k) * sizeof(std::uint16_t);
    std::memmove(&freq[k + 1], &freq[k], moved);
    std::memmove(&child[k + 1], &child[k], moved);
    freq[k] = static_cast<std::uint16_t>(f);
    child[k] = static_cast<std::uint16_t>(i);
  }
  // Parent links from the child entries.
  for (int i = 0; i < NodeCount; ++i) {
    const unsigned c = child[i];
    parent[c] = static_cast<std::uint16_t>(i);
    if (c < NodeCount) parent[c + 1] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace expand
