// Hash-chain match finders over the window: for each position, the earlier positions whose first
// bytes hash alike, newest (closest) first.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/window.h"

namespace pack {

// Chains of positions whose next `ChainBytes` bytes hash alike. With ChainBytes 3 every candidate
// may give a match of the shortest length; with 4 the chains skip the positions that share only
// three bytes, so that the same number of candidates reaches further back for a long match, and
// a match of three bytes comes from the newest position whose three bytes hash alike.
template <int ChainBytes>
class HashChainFinder {
  static_assert(ChainBytes == 3 || ChainBytes == 4);

 public:
  // Enters every pre-filled position, so that matches can reach into the spaces.
  explicit HashChainFinder(const Window& window);

  // Enters position p. Positions are entered in increasing order, each once, from Window::Begin(),
  // with the window reaching p.
  void Insert(std::int64_t p) {
    if (p + expand::MinMatch > window_.End()) return;  // too close to the end to start any match
    const std::uint8_t* const s = window_.At(p);
    const auto entry = static_cast<std::uint32_t>(p + 1);
    if constexpr (ChainBytes == 4) {
      newest3_[Hash3(s)] = entry;
      if (p + 4 > window_.End()) return;
    }
    const unsigned h = Hash(s);
    chain_[p & (WindowSize - 1)] = head_[h];
    head_[h] = entry;
  }

  // The longest match for position p of at most `maxLength` bytes among the `maxChain` closest
  // candidates, the closest one among equally long matches; none unless it is longer than
  // `shorter`, which saves looking at the candidates that cannot be. Positions before p must have
  // been entered, p itself not yet.
  Match Find(std::int64_t p, int maxLength, int maxChain, int shorter = expand::MinMatch - 1) const;

 private:
  static constexpr int HashBits = 15;
  static constexpr int Hash3Bits = 15;
  static std::uint32_t Bytes3(const std::uint8_t* s) { return s[0] | s[1] << 8 | s[2] << 16; }
  static unsigned Hash(const std::uint8_t* s) {
    std::uint32_t v = Bytes3(s);
    if constexpr (ChainBytes == 4) v |= std::uint32_t{s[3]} << 24;
    return (v * 2654435761u) >> (32 - HashBits);
  }
  static unsigned Hash3(const std::uint8_t* s) {
    return (Bytes3(s) * 2654435761u) >> (32 - Hash3Bits);
  }

  // Its End() is read at each use: an input of unknown size finds its end as it is read.
  const Window& window_;
  // Entries hold a position + 1, so that 0 means "none".
  std::vector<std::uint32_t> head_;     // newest position for each hash
  std::vector<std::uint32_t> chain_;    // chain_[p mod 4096]: the previous position with p's hash
  std::vector<std::uint32_t> newest3_;  // ChainBytes 4: newest position for each 3-byte hash
};

}  // namespace pack
