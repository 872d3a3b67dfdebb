// Setting and redoing the depths of the code tree's nodes.
#include "expand/lzh_node_depth.h"

namespace expand {
namespace {

// Gives the nodes below node n, which lies at `depth`, their depths.
void MarkBelow(NodeDepths& d, const std::uint16_t* child, unsigned n, unsigned depth) {
  for (;;) {
    const unsigned v = child[n];
    if (v >= NodeCount) return;  // a leaf
    d.Depth[v] = d.Depth[v + 1] = static_cast<std::uint16_t>(depth + 1);
    MarkBelow(d, child, v, depth + 1);
    n = v + 1;
    ++depth;
  }
}

}  // namespace

void BuildNodeDepths(NodeDepths& d, const ModelTables& m) {
  d.Depth[RootNode] = 0;
  MarkBelow(d, m.ChildTable, RootNode, 0);
}

void RedoSubtreeDepths(NodeDepths& d, const ModelTables& m, unsigned n, unsigned l) {
  MarkBelow(d, m.ChildTable, n, d.Depth[n]);
  MarkBelow(d, m.ChildTable, l, d.Depth[l]);
}

}  // namespace expand
