// A binary-tree match finder over the window. The earlier positions whose next three bytes hash
// alike form a tree ordered by the bytes that follow them, with newer positions nearer the root;
// one descent both enters the current position and yields, for every match length it meets, the
// closest position that reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/window.h"

namespace pack {

class BinaryTreeFinder {
 public:
  // `maxDepth` bounds the nodes visited per position. Enters every pre-filled position.
  BinaryTreeFinder(const Window& window, int maxDepth);

  // Enters position p and writes to `out` the matches found, longest last: each is longer than
  // the one before, and is the closest match of its length among the nodes visited. At most
  // `maxLength` bytes long. Returns the number written (at most MaxMatch - MinMatch + 1).
  // Positions are entered in increasing order, each once, from Window::Begin(), with the window
  // reaching p.
  int FindAndInsert(std::int64_t p, int maxLength, Match* out) {
    return Descend(p, maxLength, out);
  }

  // Enters position p without collecting matches.
  void Insert(std::int64_t p, int maxLength) { Descend(p, maxLength, nullptr); }

 private:
  static constexpr int HashBits = 16;
  // Twice the window, so that the node of the position 4096 back, the farthest a match may start
  // at, is not the node being built for the current position.
  static constexpr int NodeMask = 2 * WindowSize - 1;
  static unsigned Hash(const std::uint8_t* s) {
    const std::uint32_t v = s[0] | s[1] << 8 | s[2] << 16;
    return (v * 2654435761u) >> (32 - HashBits);
  }

  int Descend(std::int64_t p, int maxLength, Match* out);

  // Its End() is read at each use: an input of unknown size finds its end as it is read.
  const Window& window_;
  int maxDepth_;
  // Entries hold a position + 1, so that 0 means "none".
  std::vector<std::uint32_t> head_;  // root of the tree of each hash
  // Children of the node of position q: smaller at [2 * (q & NodeMask)], larger at the next entry.
  std::vector<std::uint32_t> children_;
};

}  // namespace pack
