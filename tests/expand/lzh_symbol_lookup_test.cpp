// The decoder's lookup table over the top levels of the tree, kept in step through the model's
// hooks: after every update and rebuild it must equal a walk of the tree as it stands.
#include "expand/lzh_symbol_lookup.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/expand/model_probe.h"

namespace expand {
namespace {

// What the table must say, read off the tree afresh: every entry, and the depth and path of every
// node down to the table's last covered level.
void ExpectTableMatchesTree(const DecodeTable& t, const Model& m, const std::string& where) {
  for (unsigned b = 0; b < DecodeTableSize; ++b) {
    unsigned v = m.child[RootNode];
    DecodeEntry expected{};
    for (unsigned depth = 1;; ++depth) {
      const unsigned node = v + ((b >> (DecodeTableBits - depth)) & 1);
      const auto n16 = static_cast<std::uint16_t>(node);
      if (depth == DecodeTableBits) {
        expected = {n16, static_cast<std::uint16_t>(depth), n16, 0};
        break;
      }
      v = m.child[node];
      if (v >= NodeCount) {
        expected = {static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(depth), n16, 0};
        break;
      }
    }
    ASSERT_EQ(t.Entries[b].Value, expected.Value) << where << ", entry " << b;
    ASSERT_EQ(t.Entries[b].Bits, expected.Bits) << where << ", entry " << b;
    ASSERT_EQ(t.Entries[b].Node, expected.Node) << where << ", entry " << b;
  }
  for (unsigned n = 0; n < NodeCount; ++n) {
    unsigned depth = 0, code = 0, k = n;
    for (; k != RootNode && depth < DecodeTableBits; k = m.parent[k]) {
      code |= (k & 1u) << depth;
      ++depth;
    }
    if (k == RootNode && depth < DecodeTableBits) {
      ASSERT_EQ(t.Depth[n], depth) << where << ", node " << n;
      ASSERT_EQ(t.Code[n], code) << where << ", node " << n;
    } else {
      ASSERT_EQ(t.Depth[n], NotCovered) << where << ", node " << n;
    }
  }
}

struct Tracked {
  Model model;
  DecodeTable table{};
  DecodeTableHooks hooks{table, model.tables};
  Tracked() { BuildDecodeTable(table, model.tables); }
  void Update(int symbol) { UpdateModelWith(model.tables, symbol, hooks); }
};

TEST(LzhDecodeTable, FreshTableMatchesTheStartingTree) {
  Tracked t;
  ExpectTableMatchesTree(t.table, t.model, "after InitModel");
  // The starting codes are 8 and 9 bits long: no entry ends at a leaf above the last level.
  for (const DecodeEntry& e : t.table.Entries) EXPECT_EQ(e.Bits, DecodeTableBits);
}

// Symbol streams that move the top of the tree: a few heavy symbols (short codes, exchanges
// near the root, leaves inside the table), a shifting alphabet (whole subtrees moving in and out
// of the covered levels), and uniform symbols (exchanges deep down, long scans).
TEST(LzhDecodeTable, StaysInStepThroughUpdatesAndRebuilds) {
  struct Shape {
    const char* name;
    int symbols;
    int checkEvery;
  } shapes[] = {{"skewed", 6000, 3},
                {"shifting", 6000, 3},
                {"uniform", 3000, 3},
                {"skewed, across rebuilds", 70000, 499},
                {"shifting, across rebuilds", 70000, 491}};
  for (int k = 0; k < 5; ++k) {
    const Shape& shape = shapes[k];
    std::mt19937 random(77u + static_cast<unsigned>(k));
    std::geometric_distribution<int> geometric(0.15);
    Tracked t;
    int rebuilds = 0;
    for (int i = 0; i < shape.symbols; ++i) {
      int s;
      switch (k % 3) {
        case 0:
          s = geometric(random) % SymbolCount;
          break;
        case 1:
          s = (static_cast<int>(random() % 12) + (i / 700) * 53) % SymbolCount;
          break;
        default:
          s = static_cast<int>(random() % SymbolCount);
          break;
      }
      if (t.model.freq[RootNode] == FreqLimit) ++rebuilds;
      t.Update(s);
      if (i % shape.checkEvery == 0) {
        ExpectTableMatchesTree(t.table, t.model,
                               std::string(shape.name) + ", symbol " + std::to_string(i));
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    ExpectTableMatchesTree(t.table, t.model, std::string(shape.name) + ", at the end");
    if (shape.symbols > 32455) {
      EXPECT_GE(rebuilds, 2) << shape.name;
    }
  }
}

// The repair on its own, for exchanges the weights rarely bring about: any two nodes of which
// neither lies below the other, at any depths, covered or not. The weights play no part in the
// table, so the subtrees are swapped as an exchange swaps them and the weights left alone.
TEST(LzhDecodeTable, RepairsAnyExchangeOfDisjointSubtrees) {
  Tracked t;
  std::mt19937 random(5);
  std::geometric_distribution<int> geometric(0.2);
  for (int i = 0; i < 3000; ++i) t.Update(geometric(random) % SymbolCount);  // a varied shape
  const auto below = [&](unsigned a, unsigned b) {  // a lies in the subtree of b
    for (; a != RootNode; a = t.model.parent[a]) {
      if (a == b) return true;
    }
    return a == b;
  };
  int repaired = 0;
  for (int k = 0; k < 4000; ++k) {
    // Mostly nodes near the top, so that both covered and uncovered ones come up.
    const auto pick = [&] { return RootNode - 1 - static_cast<unsigned>(random() % 200); };
    unsigned n = pick(), l = pick();
    if (n > l) std::swap(n, l);
    if (n == l || below(n, l) || below(l, n)) continue;
    const unsigned i = t.model.child[n], j = t.model.child[l];
    t.model.child[l] = static_cast<std::uint16_t>(i);
    t.model.child[n] = static_cast<std::uint16_t>(j);
    t.model.parent[i] = t.model.parent[i + (i < NodeCount)] = static_cast<std::uint16_t>(l);
    t.model.parent[j] = t.model.parent[j + (j < NodeCount)] = static_cast<std::uint16_t>(n);
    if (t.table.Depth[n] != NotCovered || t.table.Depth[l] != NotCovered) {
      RepairDecodeTable(t.table, t.model.tables, n, l);
      ++repaired;
    }
    ExpectTableMatchesTree(t.table, t.model,
                           "exchange " + std::to_string(k) + " of nodes " + std::to_string(n) +
                               " and " + std::to_string(l));
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(repaired, 500);
}

}  // namespace
}  // namespace expand
