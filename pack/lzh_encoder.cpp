// Symbol coding over the shared adaptive model.
#include "pack/lzh_encoder.h"

namespace pack {

using namespace expand;

LzhEncoder::LzhEncoder()
    : freq_(FreqTableSize),
      child_(ChildTableSize),
      parent_(ParentTableSize),
      model_{freq_.data(), child_.data(), parent_.data()} {
  InitModel(model_);
}

void LzhEncoder::Symbol(int symbol) {
  // The code is the path from the root to the leaf; walking up from the leaf yields it last bit
  // first. Node n is reached by bit n & 1 from its parent, since children come in pairs 2m, 2m + 1.
  // The tree always has the sibling property, so it is a Huffman tree over weights summing to at
  // most 32768 and no code is longer than 23 bits.
  const std::uint16_t* const parent = parent_.data();
  std::uint32_t code = 0;
  int length = 0;
  for (unsigned n = parent[NodeCount + symbol]; n != RootNode; n = parent[n]) {
    code |= (n & 1u) << length;
    ++length;
  }
  bits_.Put(code, length);
  UpdateModel(model_, symbol);
}

void LzhEncoder::SymbolLengths(std::array<std::uint8_t, SymbolCount>& lengths) const {
  // A parent always weighs more than its children and so stands at a higher node index: one pass
  // from the root downwards gives every depth.
  std::array<std::uint8_t, NodeCount> depth;
  depth[RootNode] = 0;
  for (int n = RootNode; n >= 0; --n) {
    const unsigned c = child_[n];
    if (c >= NodeCount) {
      lengths[c - NodeCount] = depth[n];
    } else {
      depth[c] = depth[c + 1] = static_cast<std::uint8_t>(depth[n] + 1);
    }
  }
}

}  // namespace pack
