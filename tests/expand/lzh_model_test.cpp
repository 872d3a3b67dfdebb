// The adaptive model: starting codes, the exchange rule and the rebuild point.
#include "expand/lzh_model.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/expand/model_probe.h"
#include "tests/expand/model_reference.h"

namespace expand {
namespace {

TEST(LzhModel, StartingCodes) {
  Model m;
  m.ExpectConsistent();
  struct Case {
    int symbol;
    const char* code;
  } cases[] = {{0, "110001100"}, {77, "111011001"}, {256, "10001100"}, {313, "11000101"}};
  for (const Case& c : cases) EXPECT_EQ(m.CodeOf(c.symbol), c.code) << "symbol " << c.symbol;
  for (int s = 0; s < SymbolCount; ++s) EXPECT_EQ(m.CodeOf(s).size(), s < 116 ? 9u : 8u) << s;
  EXPECT_EQ(m.freq[RootNode], SymbolCount);
}

TEST(LzhModel, FirstUpdateExchangesWithLastNodeOfEqualWeight) {
  Model m;
  const unsigned leaf77 = m.parent[NodeCount + 77];
  UpdateModel(m.tables, 77);
  m.ExpectConsistent();
  EXPECT_EQ(leaf77, 77u);
  EXPECT_EQ(m.parent[NodeCount + 77], 313u);  // 77 took node 313's place ...
  EXPECT_EQ(m.parent[NodeCount + 313], 77u);  // ... and 313 took 77's
  EXPECT_EQ(m.CodeOf(77), "11000101");
  EXPECT_EQ(m.CodeOf(313), "111011001");
  EXPECT_EQ(m.freq[RootNode], SymbolCount + 1);
}

// The first rebuild starts the update for the 32455th symbol, whatever the symbols are.
TEST(LzhModel, FirstRebuildAtSymbol32455) {
  const auto same = [](int) { return 42; };
  const auto mixed = [](int i) { return static_cast<int>((i * 2654435761u) >> 7) % SymbolCount; };
  const auto skewed = [](int i) { return i % 7 == 0 ? 300 : i % 3; };
  for (int pattern = 0; pattern < 3; ++pattern) {
    Model m;
    auto symbol = [&](int i) {
      return pattern == 0 ? same(i) : pattern == 1 ? mixed(i) : skewed(i);
    };
    for (int i = 1; i <= 32454; ++i) {
      UpdateModel(m.tables, symbol(i));
      ASSERT_EQ(m.freq[RootNode], SymbolCount + i) << "pattern " << pattern;
    }
    m.ExpectConsistent();
    ASSERT_EQ(m.freq[RootNode], FreqLimit);
    UpdateModel(m.tables, symbol(32455));
    m.ExpectConsistent();
    EXPECT_LT(m.freq[RootNode], FreqLimit / 2 + SymbolCount + 1) << "pattern " << pattern;
    // Leaves are halved upward: the 314 leaves weigh at least one each.
    for (int s = 0; s < SymbolCount; ++s) EXPECT_GE(m.freq[m.parent[NodeCount + s]], 1);
  }
}

// After a rebuild every leaf weight is the old one halved upward (plus the update that follows).
TEST(LzhModel, RebuildHalvesLeafWeightsUpward) {
  Model m;
  for (int i = 0; i < 1000; ++i) UpdateModel(m.tables, i % 5);  // symbols 0-4 weigh 201
  std::vector<unsigned> before(SymbolCount);
  for (int s = 0; s < SymbolCount; ++s) before[s] = m.freq[m.parent[NodeCount + s]];
  RebuildModel(m.tables);
  m.ExpectConsistent();
  for (int s = 0; s < SymbolCount; ++s) {
    EXPECT_EQ(m.freq[m.parent[NodeCount + s]], (before[s] + 1) / 2) << "symbol " << s;
  }
  // Leaves keep their former order in places 0-313 before the joins move them: symbol 5
  // (weight 1) must still have a longer code than symbol 0 (weight 101).
  EXPECT_GT(m.CodeOf(5).size(), m.CodeOf(0).size());
}

// Symbol sources of different shapes: they drive the tree through long and short scans, through
// exchanges near the root and deep down, and across several rebuilds.
std::vector<int> SymbolStream(int shape, int length, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> out(static_cast<std::size_t>(length));
  std::geometric_distribution<int> geometric(0.08);
  for (int i = 0; i < length; ++i) {
    int s = 0;
    switch (shape) {
      case 0:  // uniform: many equal low weights, long scans
        s = static_cast<int>(random() % SymbolCount);
        break;
      case 1:  // skewed: a few heavy symbols, short codes, exchanges near the root
        s = geometric(random) % SymbolCount;
        break;
      case 2:  // the alphabet shifts every few thousand symbols
        s = (static_cast<int>(random() % 24) + (i / 3000) * 37) % SymbolCount;
        break;
      default:  // one symbol, then another
        s = i < length / 2 ? 7 : 300;
        break;
    }
    out[static_cast<std::size_t>(i)] = s;
  }
  return out;
}

bool SameTables(const Model& a, const Model& b) {
  return a.freq == b.freq && a.child == b.child && a.parent == b.parent;
}

// The shared update and rebuild against the plain step-by-step rules: the same tables after
// every single symbol, across several rebuilds, for the update that tests for the root and for
// the one that is told the symbol's code length.
TEST(LzhModel, UpdateAndRebuildMatchThePlainRules) {
  for (int shape = 0; shape < 4; ++shape) {
    Model fast;
    Model counted;
    Model plain;
    const std::vector<int> symbols =
        SymbolStream(shape, 70000, 1234u + static_cast<unsigned>(shape));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      UpdateModel(fast.tables, symbols[i]);
      UpdateModel(counted.tables, symbols[i],
                  static_cast<unsigned>(counted.CodeOf(symbols[i]).size()));
      reference::Update(plain.tables, symbols[i]);
      ASSERT_TRUE(SameTables(fast, plain)) << "shape " << shape << ", symbol " << i;
      ASSERT_TRUE(SameTables(counted, plain)) << "shape " << shape << ", symbol " << i;
    }
    fast.ExpectConsistent();
    EXPECT_LT(fast.freq[RootNode], FreqLimit) << "the stream crossed at least two rebuilds";
  }
}

// A rebuild from many intermediate states, not only at the root limit.
TEST(LzhModel, RebuildFromAnyStateMatchesThePlainRule) {
  for (int shape = 0; shape < 4; ++shape) {
    Model m;
    const std::vector<int> symbols = SymbolStream(shape, 20000, 99u + static_cast<unsigned>(shape));
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      UpdateModel(m.tables, symbols[i]);
      if (i % 611 != 0) continue;
      Model fast = m;
      Model plain = m;
      RebuildModel(fast.tables);
      reference::Rebuild(plain.tables);
      ASSERT_TRUE(SameTables(fast, plain)) << "shape " << shape << ", after symbol " << i;
      fast.ExpectConsistent();
    }
  }
}

}  // namespace
}  // namespace expand
