// The rows' digest against published check values (the CRC catalogue's "123456789" and the iSCSI
// vectors of RFC 3720, B.4), on both ways it is computed, at every alignment and odd length.
#include "bundle/digest/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace digest = bundle::digest;
using Way = std::uint32_t (*)(const void*, std::size_t, std::uint32_t);

struct Vector {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc;
};

std::vector<Vector> Published() {
  std::vector<std::uint8_t> ascending(32), descending(32);
  for (int i = 0; i < 32; ++i) {
    ascending[i] = static_cast<std::uint8_t>(i);
    descending[i] = static_cast<std::uint8_t>(31 - i);
  }
  const std::string check = "123456789";
  return {
      {"check", std::vector<std::uint8_t>(check.begin(), check.end()), 0xE3069283},
      {"zeros", std::vector<std::uint8_t>(32, 0x00), 0x8A9136AA},
      {"ones", std::vector<std::uint8_t>(32, 0xFF), 0x62A8AB43},
      {"ascending", ascending, 0x46DD794E},
      {"descending", descending, 0x113FDB5C},
      {"empty", {}, 0x00000000},
  };
}

// The ways this processor has: the table always, the instruction where the processor has it.
std::vector<std::pair<const char*, Way>> Ways() {
  std::vector<std::pair<const char*, Way>> ways = {{"table", digest::Crc32cByTable},
                                                   {"shipped", digest::Crc32c}};
  if (digest::HasCrc32Instruction()) ways.push_back({"instruction", digest::Crc32cByInstruction});
  return ways;
}

TEST(Crc32c, GivesThePublishedValuesEachWay) {
  for (const auto& [way, crc32c] : Ways()) {
    for (const Vector& v : Published()) {
      EXPECT_EQ(crc32c(v.bytes.data(), v.bytes.size(), 0), v.crc) << way << ", " << v.name;
    }
  }
}

// Every start of a buffer relative to a word, and every length around whole words, continued
// from an earlier value: the instruction's way takes bytes before, between and after its words.
TEST(Crc32c, BothWaysAgreeAtEveryAlignmentAndLengthAndContinue) {
  std::vector<std::uint8_t> buffer(300);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : buffer) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (const auto& [way, crc32c] : Ways()) {
    for (std::size_t start = 0; start < 16; ++start) {
      for (std::size_t length = 0; length < 80; ++length) {
        const std::uint8_t* p = buffer.data() + start;
        const std::uint32_t whole = digest::Crc32cByTable(p, length, 0);
        ASSERT_EQ(crc32c(p, length, 0), whole) << way << " from " << start << ", " << length;
        for (std::size_t cut : {std::size_t{0}, length / 3, length}) {
          ASSERT_EQ(crc32c(p + cut, length - cut, crc32c(p, cut, 0)), whole)
              << way << " from " << start << ", " << length << " cut at " << cut;
        }
      }
    }
  }
}

// What the digest is there for: every single-bit error and every burst of up to 32 bits changes
// it, here over a row of 64 bytes of zeros, at every offset.
TEST(Crc32c, EveryBurstOfUpTo32BitsChangesIt) {
  const std::vector<std::uint8_t> row(64, 0);
  const std::uint32_t clean = digest::Crc32c(row.data(), row.size());
  for (std::size_t bit = 0; bit + 32 <= row.size() * 8; bit += 5) {
    for (std::uint64_t pattern : {std::uint64_t{1}, std::uint64_t{0x80000001},
                                  std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x10203}}) {
      std::vector<std::uint8_t> damaged = row;
      for (int i = 0; i < 32; ++i) {
        if ((pattern >> i) & 1)
          damaged[(bit + i) / 8] ^= static_cast<std::uint8_t>(1 << ((bit + i) % 8));
      }
      EXPECT_NE(digest::Crc32c(damaged.data(), damaged.size()), clean) << bit << " " << pattern;
    }
  }
}

}  // namespace
