// Hash-chain search.
#include "pack/hash_chain.h"

#include <algorithm>

namespace pack {

template <int ChainBytes>
HashChainFinder<ChainBytes>::HashChainFinder(const Window& window)
    : window_(window),
      head_(std::size_t{1} << HashBits, 0),
      chain_(WindowSize, 0),
      newest3_(ChainBytes == 4 ? std::size_t{1} << Hash3Bits : 0, 0) {
  for (std::int64_t p = 0; p < Window::Begin(); ++p) Insert(p);
}

template <int ChainBytes>
Match HashChainFinder<ChainBytes>::Find(std::int64_t p, int maxLength, int maxChain,
                                        int shorter) const {
  Match best;
  if (maxLength <= shorter || maxLength < expand::MinMatch) return best;
  const std::uint8_t* const current = window_.At(p);
  const std::int64_t oldest = Window::Oldest(p);
  int bestLength = std::max(shorter, expand::MinMatch - 1);
  // Near the end, where no position of four bytes is entered, only the 3-byte match below.
  std::uint32_t entry = ChainBytes == 4 && maxLength < 4 ? 0 : head_[Hash(current)];
  for (int n = maxChain; n > 0 && entry != 0; --n) {
    const std::int64_t candidate = std::int64_t{entry} - 1;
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
    entry = chain_[candidate & (WindowSize - 1)];
  }
  if constexpr (ChainBytes == 4) {
    // No match of four bytes or more: the newest position whose three bytes hash alike may still
    // give one of three, the closest there is unless another three bytes collided with it.
    if (bestLength < expand::MinMatch && (entry = newest3_[Hash3(current)]) != 0) {
      const std::int64_t candidate = std::int64_t{entry} - 1;
      const std::uint8_t* const c = window_.At(candidate);
      if (candidate >= oldest && CommonLength(c, current, expand::MinMatch) == expand::MinMatch) {
        best.length = expand::MinMatch;
        best.distance = static_cast<int>(p - candidate - 1);
      }
    }
  }
  return best;
}

template class HashChainFinder<3>;
template class HashChainFinder<4>;

}  // namespace pack
