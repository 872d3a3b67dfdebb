// Literal-only stream writer over the shared model.
#include "tests/support/literal_stream.h"

#include <string>

#include "expand/lzh_model.h"

namespace testing_support {

std::vector<std::uint8_t> LiteralStream(const std::vector<std::uint8_t>& data) {
  using namespace expand;
  std::vector<std::uint16_t> freq(FreqTableSize), child(ChildTableSize), parent(ParentTableSize);
  const ModelTables m{freq.data(), child.data(), parent.data()};
  InitModel(m);
  std::vector<std::uint8_t> out;
  int used = 8;
  auto put = [&](unsigned bit) {
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (bit) out.back() |= static_cast<std::uint8_t>(0x80 >> used);
    ++used;
  };
  for (std::uint8_t byte : data) {
    std::string code;  // leaf to root
    for (unsigned n = parent[NodeCount + byte]; n != RootNode; n = parent[n])
      code += (n & 1) ? '1' : '0';
    for (auto it = code.rbegin(); it != code.rend(); ++it) put(*it == '1');
    UpdateModel(m, byte);
  }
  return out;
}

}  // namespace testing_support
