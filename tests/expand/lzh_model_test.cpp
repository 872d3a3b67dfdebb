// The adaptive model: starting codes, the exchange rule and the rebuild point.
#include "expand/lzh_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/expand/model_probe.h"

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
    auto symbol = [&](int i) { return pattern == 0 ? same(i) : pattern == 1 ? mixed(i) : skewed(i); };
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

}  // namespace
}  // namespace expand
