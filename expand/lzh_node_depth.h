// The depth of every node of the adaptive code tree, kept in step with the tree as it changes, so
// that the model's update can count the levels of a climb to the root instead of testing every
// node it reaches.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expand/lzh_model.h"

namespace expand {

// Depth[n]: how many levels node n lies below the root (the root 0).
struct NodeDepths {
  std::uint16_t Depth[NodeCount];
};

// Sets every depth from the tree: after InitModel and after every RebuildModel.
void BuildNodeDepths(NodeDepths& d, const ModelTables& m);

// Redoes the depths of the subtrees below nodes n and l, from their own depths down.
void RedoSubtreeDepths(NodeDepths& d, const ModelTables& m, unsigned n, unsigned l);

// The model hooks that keep the depths in step. An exchange moves the subtrees of two nodes of
// the same weight, which nearly always lie at the same depth (98% of the exchanges of a large
// binary): then no depth changes.
struct NodeDepthHooks {
  NodeDepths& Depths;
  ModelTables Model;
  void Rebuilt() { BuildNodeDepths(Depths, Model); }
  void Exchanged(std::size_t n, std::size_t l) {
    if (Depths.Depth[n] != Depths.Depth[l]) [[unlikely]] {
      RedoSubtreeDepths(Depths, Model, static_cast<unsigned>(n), static_cast<unsigned>(l));
    }
  }
  unsigned Depth(std::size_t n) const { return Depths.Depth[n]; }
};

}  // namespace expand
