// Rows held in memory, for the tests and fuzzers that hand a container's writer rows without
// files. The product and hzl read their rows from files and do not use it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "bundle/containers/container.h"

namespace bundle {

class MemoryRows : public RowSource {
 public:
  struct Row {
    std::string name;
    Bytes bytes;
    std::uint64_t statedSize;  // what Size says: the bytes' size unless claimed otherwise
  };

  void Add(std::string name, Bytes bytes) {
    const std::uint64_t size = bytes.size();
    rows.push_back({std::move(name), std::move(bytes), size});
  }
  // Makes Size say `size` for the row, whatever it holds.
  void Claim(std::size_t row, std::uint64_t size) { rows[row].statedSize = size; }

  std::size_t Count() const override { return rows.size(); }
  std::string ResourceName(std::size_t row) const override { return rows[row].name; }
  std::uint64_t Size(std::size_t row) const override { return rows[row].statedSize; }
  void Read(std::size_t row, const ByteSink& sink) override {
    ++reads;
    const Bytes& b = rows[row].bytes;
    for (std::size_t at = 0; at < b.size(); at += piece) {
      sink(b.data() + at, std::min(piece, b.size() - at));
    }
  }

  std::vector<Row> rows;
  int reads = 0;                                                // calls of Read so far
  std::size_t piece = std::numeric_limits<std::size_t>::max();  // the most bytes a sink call gets
};

}  // namespace bundle
