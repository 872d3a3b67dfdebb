// A model instance with its own tables, and a way to read codes off its tree, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "expand/lzh_model.h"

namespace expand {

struct Model {
  std::vector<std::uint16_t> freq = std::vector<std::uint16_t>(FreqTableSize);
  std::vector<std::uint16_t> child = std::vector<std::uint16_t>(ChildTableSize);
  std::vector<std::uint16_t> parent = std::vector<std::uint16_t>(ParentTableSize);
  ModelTables tables{freq.data(), child.data(), parent.data()};
  Model() { InitModel(tables); }
  // A copy has tables of its own.
  Model(const Model& other) : freq(other.freq), child(other.child), parent(other.parent) {}
  Model& operator=(const Model&) = delete;

  // The code of `symbol`, root first, read off the tree by walking up from its leaf.
  std::string CodeOf(int symbol) const {
    std::string code;
    for (unsigned n = parent[NodeCount + symbol]; n != RootNode; n = parent[n]) {
      code.insert(code.begin(), (n & 1) ? '1' : '0');
    }
    return code;
  }

  // The sibling property and the parent links that every state of the model must keep.
  void ExpectConsistent() const {
    for (int n = 0; n < NodeCount; ++n) {
      ASSERT_LE(freq[n], freq[n + 1]) << "order broken at node " << n;
      const unsigned c = child[n];
      if (c >= NodeCount) {
        ASSERT_EQ(parent[c], n);
      } else {
        ASSERT_EQ(c % 2, 0u);
        ASSERT_EQ(parent[c], n);
        ASSERT_EQ(parent[c + 1], n);
        ASSERT_EQ(freq[n], freq[c] + freq[c + 1]) << "weight of node " << n;
      }
    }
    ASSERT_EQ(freq[NodeCount], SentinelWeight);
    ASSERT_EQ(parent[RootNode], 0);
  }
};

}  // namespace expand
