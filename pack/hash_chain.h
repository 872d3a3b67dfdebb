// A hash-chain match finder over the window: for each position, the earlier positions whose next
// three bytes hash alike, newest (closest) first.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/window.h"

namespace pack {

class HashChainFinder {
 public:
  // Enters every pre-filled position, so that matches can reach into the spaces.
  explicit HashChainFinder(const Window& window);

  // Enters position p. Positions are entered in increasing order, each once, from Window::Begin(),
  // with the window reaching p.
  void Insert(std::int64_t p) {
    if (p + expand::MinMatch > end_) return;  // too close to the end to start any match
    const unsigned h = Hash(window_.At(p));
    chain_[p & (WindowSize - 1)] = head_[h];
    head_[h] = static_cast<std::uint32_t>(p + 1);
  }

  // The longest match for position p of at most `maxLength` bytes among the `maxChain` closest
  // candidates, the closest one among equally long matches. Positions before p must have been
  // entered, p itself not yet.
  Match Find(std::int64_t p, int maxLength, int maxChain) const;

 private:
  static constexpr int HashBits = 15;
  static unsigned Hash(const std::uint8_t* s) {
    const std::uint32_t v = s[0] | s[1] << 8 | s[2] << 16;
    return (v * 2654435761u) >> (32 - HashBits);
  }

  const Window& window_;
  std::int64_t end_;
  // Entries hold a position + 1, so that 0 means "none".
  std::vector<std::uint32_t> head_;   // newest position for each hash
  std::vector<std::uint32_t> chain_;  // chain_[p mod 4096]: the previous position with p's hash
};

}  // namespace pack
