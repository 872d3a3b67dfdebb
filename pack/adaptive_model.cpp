// Code lengths and weights of the adaptive model, for pricing.
#include "pack/adaptive_model.h"

namespace pack {

using namespace expand;

void AdaptiveModel::SymbolLengths(std::array<std::uint8_t, SymbolCount>& lengths) const {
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

unsigned AdaptiveModel::SymbolWeights(std::array<std::uint16_t, SymbolCount>& weights) const {
  for (int s = 0; s < SymbolCount; ++s) weights[s] = freq_[parent_[NodeCount + s]];
  return freq_[RootNode];
}

}  // namespace pack
