// Hash-chain search.
#include "pack/hash_chain.h"

namespace pack {

// Finds the longest earlier match by following links between positions whose first three bytes
// share a hash. Inserting puts a position at the head of its chain, so a search meets the nearest
// candidates first.
HashChainFinder::HashChainFinder(const Window& window)
    : window_(window),
      end_(window.End()),
      head_(std::size_t{1} << HashBits, 0),
      chain_(WindowSize, 0) {
  for (std::int64_t p = 0; p < Window::Begin(); ++p) Insert(p);
}

Match HashChainFinder::Find(std::int64_t p, int maxLength, int maxChain) const {
  Match best;
  if (maxLength < expand::MinMatch) return best;
  const std::uint8_t* const current = window_.At(p);
  const std::int64_t oldest = Window::Oldest(p);
  int bestLength = expand::MinMatch - 1;
  std::uint32_t entry = head_[Hash(current)];
  for (int n = maxChain; n > 0 && entry != 0; --n) {
    const std::int64_t candidate = std::int64_t{entry} - 1;
    // Links lead only to older positions, so everything further along is out of reach too.
    if (candidate < oldest) break;
    const std::uint8_t* const c = window_.At(candidate);
    // Only a longer match counts, so the closest of equally long ones stays.
    if (c[bestLength] == current[bestLength]) {
      const int length = CommonLength(c, current, maxLength);
      if (length > bestLength) {
        bestLength = length;
        best.length = length;
        best.distance = static_cast<int>(p - candidate - 1);
        if (length == maxLength) break;
      }
    }
    // Positions WindowSize apart share a slot: entering p before this search would overwrite the
    // link of the candidate exactly that far back.
    entry = chain_[candidate & (WindowSize - 1)];
  }
  return best;
}

}  // namespace pack
