// The compressed-file header: its bytes, and taking a file apart again.
#include "expand/hzl_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace expand {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HzlFormat, HeaderIsSignatureAndLittleEndianLength) {
  // 0x10203 has four different bytes, 00 01 02 03 from the top, so a wrong byte order can't go
  // unnoticed.
  const Bytes file = MakeCompressedFile(0x10203, Bytes{0xAA, 0xBB});
  EXPECT_EQ(file, (Bytes{'!', 'H', 'Z', 'L', 0x03, 0x02, 0x01, 0x00, 0xAA, 0xBB}));
  // -2 is 0xFFFFFFFE in two's complement, so FE comes first.
  const auto negative = MakeHeader(-2);
  EXPECT_EQ(Bytes(negative.begin(), negative.end()),
            (Bytes{'!', 'H', 'Z', 'L', 0xFE, 0xFF, 0xFF, 0xFF}));
}

TEST(HzlFormat, ParsingGivesTheLengthAndTheStreamOrNothing) {
  struct Case {
    const char* name;
    Bytes file;
    // Eight header bytes are enough, even with no stream behind them, and the length isn't judged:
    // a top byte of 0x80 gives INT32_MIN. The signature is compared with case, so a small l fails.
    bool compressed;
    std::int32_t length;
    Bytes stream;
  } cases[] = {
      {"header and stream", {'!', 'H', 'Z', 'L', 5, 0, 0, 0, 1, 2, 3}, true, 5, {1, 2, 3}},
      {"header alone", {'!', 'H', 'Z', 'L', 0, 0, 0, 0x80}, true, INT32_MIN, {}},
      {"a length cut short", {'!', 'H', 'Z', 'L', 5, 0, 0}, false, 0, {}},
      {"no signature", {'!', 'H', 'Z', 'l', 5, 0, 0, 0, 1}, false, 0, {}},
      {"empty", {}, false, 0, {}},
  };
  for (const Case& c : cases) {
    const auto parts = ParseCompressedFile(c.file);
    ASSERT_EQ(parts.has_value(), c.compressed) << c.name;
    // For a file that is refused, the row's length and stream are mere fillers and aren't
    // compared.
    if (!parts) continue;
    EXPECT_EQ(parts->Length, c.length) << c.name;
    EXPECT_EQ(Bytes(parts->Stream.begin(), parts->Stream.end()), c.stream) << c.name;
  }
}

}  // namespace
}  // namespace expand
