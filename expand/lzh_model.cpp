// Start and rebuild of the adaptive model (the update is inline in the header).
#include "expand/lzh_model.h"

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

// The rebuild joins, for j = 314 to 626, the pair at places 2(j - 314) and 2(j - 314) + 1 into a
// node that goes after every node of no greater weight, shifting those above it up by one. Leaves
// come out of the collection in nondecreasing weight order and the joined nodes are made in
// nondecreasing weight order, and a joined node always lands above its pair, so the places that
// result are those of a merge of the two sequences, with a leaf before a joined node of equal
// weight and joined nodes in the order they were made. The merge gives the same tables in one
// pass instead of a shift per node.
void RebuildModel(const ModelTables& m) {
  std::uint16_t* const freq = m.FreqTable;
  std::uint16_t* const child = m.ChildTable;
  std::uint16_t* const parent = m.ParentTable;

  // Collect the leaves, in their former order, with halved weights (rounded up).
  std::uint16_t leafFreq[SymbolCount];
  std::uint16_t leafChild[SymbolCount];
  int leaves = 0;
  for (int i = 0; i < NodeCount; ++i) {
    if (child[i] >= NodeCount) {
      leafFreq[leaves] = static_cast<std::uint16_t>((freq[i] + 1) / 2);
      leafChild[leaves] = child[i];
      ++leaves;
    }
  }
  // Fill places 0-626 in order. The next joined node is the pair at places 2t and 2t + 1; it
  // exists once both places are filled, and it wins over the next leaf only when lighter.
  int nextLeaf = 0;
  int pair = 0;  // the first place of the next pair to join
  for (int place = 0; place < NodeCount; ++place) {
    const bool joinedReady = pair + 1 < place;
    const unsigned joined = joinedReady ? freq[pair] + freq[pair + 1] : 0;
    if (nextLeaf < SymbolCount && (!joinedReady || leafFreq[nextLeaf] <= joined)) {
      freq[place] = leafFreq[nextLeaf];
      child[place] = leafChild[nextLeaf];
      ++nextLeaf;
    } else {
      freq[place] = static_cast<std::uint16_t>(joined);
      child[place] = static_cast<std::uint16_t>(pair);
      pair += 2;
    }
  }
  // Parent links from the child entries.
  for (int i = 0; i < NodeCount; ++i) {
    const unsigned c = child[i];
    parent[c] = static_cast<std::uint16_t>(i);
    if (c < NodeCount) parent[c + 1] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace expand
