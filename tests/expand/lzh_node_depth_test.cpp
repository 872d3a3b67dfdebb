// The node depths kept in step through the model's hooks: after every update and rebuild they
// must equal the depths read off the tree, and the update that counts its climbs by them must
// evolve the model exactly as the update that tests for the root.
#include "expand/lzh_node_depth.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/expand/model_probe.h"

namespace expand {
namespace {

void ExpectDepthsMatchTree(const NodeDepths& d, const Model& m, const std::string& where) {
  for (unsigned n = 0; n < NodeCount; ++n) {
    unsigned depth = 0;
    for (unsigned k = n; k != RootNode; k = m.parent[k]) ++depth;
    ASSERT_EQ(d.Depth[n], depth) << where << ", node " << n;
  }
}

// Symbol streams of three shapes: a few heavy symbols (a deep, lopsided tree, whose exchanges
// move subtrees between depths), a shifting alphabet (subtrees moving far), uniform symbols
// (exchanges between leaves of one depth), each across rebuilds.
TEST(LzhNodeDepths, StayInStepAndCountTheSameClimbs) {
  const char* const names[] = {"skewed", "shifting", "uniform"};
  for (int k = 0; k < 3; ++k) {
    std::mt19937 random(31u + static_cast<unsigned>(k));
    std::geometric_distribution<int> geometric(0.15);
    Model counted;
    NodeDepths depths;
    BuildNodeDepths(depths, counted.tables);
    NodeDepthHooks hooks{depths, counted.tables};
    Model plain;
    ExpectDepthsMatchTree(depths, counted, "at the start");
    int moved = 0;  // depths that an update changed
    for (int i = 0; i < 70000; ++i) {
      const int s = k == 0   ? geometric(random) % SymbolCount
                    : k == 1 ? (static_cast<int>(random() % 12) + (i / 700) * 53) % SymbolCount
                             : static_cast<int>(random() % SymbolCount);
      NodeDepths before = depths;
      UpdateModelWith(counted.tables, s, hooks);
      UpdateModel(plain.tables, s);
      for (unsigned n = 0; n < NodeCount; ++n) moved += before.Depth[n] != depths.Depth[n];
      const std::string where = std::string(names[k]) + ", symbol " + std::to_string(i);
      if (i % 97 == 0 || i > 69900) {
        ExpectDepthsMatchTree(depths, counted, where);
        if (testing::Test::HasFatalFailure()) return;
      }
      ASSERT_TRUE(counted.freq == plain.freq && counted.child == plain.child &&
                  counted.parent == plain.parent)
          << where;
    }
    if (k < 2) {
      EXPECT_GT(moved, 100) << names[k];
    }
  }
}

}  // namespace
}  // namespace expand
