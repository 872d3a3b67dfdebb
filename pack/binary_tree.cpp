// Binary-tree descent: the insertion splits the old tree into the nodes smaller and larger than
// the current position, which become its two subtrees.
#include "pack/binary_tree.h"

#include <algorithm>

namespace pack {

BinaryTreeFinder::BinaryTreeFinder(const Window& window, int maxDepth)
    : window_(window),
      maxDepth_(maxDepth),
      head_(std::size_t{1} << HashBits, 0),
      children_(2 * (NodeMask + 1), 0) {
  for (std::int64_t p = 0; p < Window::Begin(); ++p) {
    Insert(p, static_cast<int>(std::min<std::int64_t>(expand::MaxMatch, window.End() - p)));
  }
}

int BinaryTreeFinder::Descend(std::int64_t p, int maxLength, Match* out) {
  if (p + expand::MinMatch > window_.End()) return 0;  // too close to the end to start any match
  const std::uint8_t* const current = window_.At(p);
  const unsigned h = Hash(current);
  std::uint32_t entry = head_[h];
  head_[h] = static_cast<std::uint32_t>(p + 1);

  // smaller: where the next node smaller than the current string goes; larger likewise.
  std::uint32_t* smaller = &children_[2 * (p & NodeMask)];
  std::uint32_t* larger = smaller + 1;
  // Bytes that every node under `smaller` (`larger`) has in common with the current string.
  int smallerLength = 0, largerLength = 0;
  int best = expand::MinMatch - 1;
  int found = 0;
  const std::int64_t oldest = Window::Oldest(p);
  for (int depth = maxDepth_;; --depth) {
    const std::int64_t candidate = std::int64_t{entry} - 1;
    if (entry == 0 || candidate < oldest || depth == 0) {
      *smaller = *larger = 0;
      break;
    }
    std::uint32_t* const node = &children_[2 * (candidate & NodeMask)];
    const std::uint8_t* const c = window_.At(candidate);
    const int length = CommonLength(c, current, maxLength, std::min(smallerLength, largerLength));
    if (length > best) {
      best = length;
      if (out) out[found] = {length, static_cast<int>(p - candidate - 1)};
      ++found;
      if (length == maxLength) {
        // The candidate equals the current string as far as matches go: the current position
        // takes its place, and its subtrees, in the tree.
        *smaller = node[0];
        *larger = node[1];
        break;
      }
    }
    if (c[length] < current[length]) {
      *smaller = entry;
      smaller = node + 1;
      entry = *smaller;
      smallerLength = length;
    } else {
      *larger = entry;
      larger = node;
      entry = *larger;
      largerLength = length;
    }
  }
  return found;
}

}  // namespace pack
