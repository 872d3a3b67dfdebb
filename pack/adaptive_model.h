// The shared adaptive model as a value: the encoder owns one and codes every symbol through it, and
// the priced parse takes its prices from that one as the coded items leave it.
#pragma once

#include <array>
#include <cstdint>

#include "expand/lzh_model.h"

namespace pack {

class AdaptiveModel {
 public:
  AdaptiveModel() { expand::InitModel(Tables()); }
  AdaptiveModel(const AdaptiveModel& other) { *this = other; }
  AdaptiveModel& operator=(const AdaptiveModel& other) {
    freq_ = other.freq_;
    child_ = other.child_;
    parent_ = other.parent_;
    return *this;
  }

  void Update(int symbol) { expand::UpdateModel(Tables(), symbol); }
  // The same, for a symbol whose code is `length` bits long in the current tree.
  void Update(int symbol, int length) {
    expand::UpdateModel(Tables(), symbol, static_cast<unsigned>(length));
  }

  // The code of `symbol` in the current tree, right-aligned, and its length in bits. The tree
  // always has the sibling property, so it is a Huffman tree over weights summing to at most
  // 32768 and no code is longer than 23 bits.
  std::uint32_t Code(int symbol, int& length) const {
    // Walking up from the leaf yields the code last bit first; node n is reached by bit n & 1
    // from its parent, since children come in pairs 2m, 2m + 1.
    std::uint32_t code = 0;
    length = 0;
    for (unsigned n = parent_[expand::NodeCount + symbol]; n != expand::RootNode; n = parent_[n]) {
      code |= (n & 1u) << length;
      ++length;
    }
    return code;
  }

  // Code length in bits of every symbol.
  void SymbolLengths(std::array<std::uint8_t, expand::SymbolCount>& lengths) const;

  // Weight of every symbol's leaf; returns the root's weight, their sum.
  unsigned SymbolWeights(std::array<std::uint16_t, expand::SymbolCount>& weights) const;

 private:
  expand::ModelTables Tables() { return {freq_.data(), child_.data(), parent_.data()}; }

  std::array<std::uint16_t, expand::FreqTableSize> freq_;
  std::array<std::uint16_t, expand::ChildTableSize> child_;
  std::array<std::uint16_t, expand::ParentTableSize> parent_;
};

}  // namespace pack
