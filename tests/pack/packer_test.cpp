// The packer's streams: they expand back to exactly the input, their matches stay inside what the
// decoder has, and where the parse is forced they equal an independent encoder's byte for byte.
#include "pack/packer.h"

#include <gtest/gtest.h>

#include <string>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_model.h"
#include "tests/pack/pack_inputs.h"
#include "tests/support/test_files.h"

namespace pack {
namespace {

using expand::DecodeBuffer;
using pack_testing::Bytes;

// Every item is a literal or a match of 3-60 bytes that fits in what is left of the input, whose
// copy starts at most 4096 bytes back and never before the pre-filled spaces; together the items
// cover the input exactly once.
void ExpectWellFormedItems(const std::vector<Item>& items, std::size_t inputSize,
                           const std::string& name) {
  std::int64_t position = 0;
  for (const Item& item : items) {
    ASSERT_EQ(item.position, position) << name;
    if (item.length == 0) {
      ++position;
      continue;
    }
    ASSERT_GE(item.length, expand::MinMatch) << name << " at " << position;
    ASSERT_LE(item.length, expand::MaxMatch) << name << " at " << position;
    ASSERT_LE(position + item.length, static_cast<std::int64_t>(inputSize)) << name;
    ASSERT_GE(item.distance, 0) << name << " at " << position;
    ASSERT_LE(item.distance, 4095) << name << " at " << position;
    ASSERT_LE(item.distance + 1, position + expand::FirstRingPos) << name << " at " << position;
    position += item.length;
  }
  EXPECT_EQ(position, static_cast<std::int64_t>(inputSize)) << name;
}

class PackRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(PackRoundTrip, ExpandsBackToExactlyTheInput) {
  const int level = GetParam();
  for (const auto& input : pack_testing::RoundTripInputs(/*small=*/true)) {
    std::vector<Item> items;
    const std::vector<std::uint8_t> stream = PackStream(input.data, level, &items);
    ExpectWellFormedItems(items, input.data.size(), input.name);
    // DecodeBuffer gives every byte the decoder writes, so this also shows that it stops exactly
    // at the input's length.
    const Bytes out = DecodeBuffer(stream, static_cast<std::int32_t>(input.data.size())).Bytes;
    ASSERT_EQ(out.size(), input.data.size()) << input.name << " at level " << level;
    EXPECT_TRUE(out == input.data) << input.name << " at level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, PackRoundTrip, ::testing::Range(MinLevel, MaxLevel + 1));

TEST(PackRoundTrip, LargeInputsAtTheDefaultLevel) {
  for (const auto& input : pack_testing::RoundTripInputs(/*small=*/false)) {
    std::vector<Item> items;
    const std::vector<std::uint8_t> stream = PackStream(input.data, DefaultLevel, &items);
    ExpectWellFormedItems(items, input.data.size(), input.name);
    EXPECT_TRUE(DecodeBuffer(stream, static_cast<std::int32_t>(input.data.size())).Bytes ==
                input.data)
        << input.name;
  }
}

TEST(PackRoundTrip, StreamCrossingSeveralRebuilds) {
  // Incompressible bytes code as one literal each: 100,000 symbols cross the first rebuild at the
  // 32,455th symbol and the ones after it every 16,384 symbols or so.
  const Bytes input = pack_testing::RandomBytes(100000, 3);
  std::vector<Item> items;
  const std::vector<std::uint8_t> stream = PackStream(input, DefaultLevel, &items);
  ASSERT_GT(items.size(), 32455u + 3 * 16384u);
  EXPECT_TRUE(DecodeBuffer(stream, 100000).Bytes == input);
}

// A stream ends at the byte that holds its last bit, and the decoder, which reads ahead, gives
// back every byte behind it, wherever its pieces end: streams can follow one another. Short
// inputs of every length end their streams at every bit of a byte.
TEST(PackRoundTrip, TheDecoderFindsTheByteWhereEachStreamEnds) {
  std::vector<pack_testing::NamedInput> inputs = pack_testing::RoundTripInputs(/*small=*/true);
  for (std::size_t n = 0; n < 40; ++n) {
    inputs.push_back({"random " + std::to_string(n), pack_testing::RandomBytes(n, 7)});
  }
  const Bytes behind = {'!', 'H', 'Z', 'L', 3, 0, 0, 0, 0xFF, 0x00, 0xA5};
  for (const int level : {1, DefaultLevel, MaxLevel}) {
    for (const auto& input : inputs) {
      Bytes stream = PackStream(input.data, level);
      const std::size_t size = stream.size();
      stream.insert(stream.end(), behind.begin(), behind.end());
      const auto count = static_cast<std::int32_t>(input.data.size());
      for (const std::size_t piece : {1, 2, 7, 8, 9, 61, 1 << 20}) {
        const expand::DecodedBuffer out = expand::DecodeBufferInPieces(stream, count, piece);
        ASSERT_FALSE(out.Damage) << input.name << ", level " << level << ", pieces of " << piece;
        EXPECT_EQ(out.Used, size) << input.name << ", level " << level << ", pieces of " << piece;
        EXPECT_TRUE(out.Rest == behind)
            << input.name << ", level " << level << ", pieces of " << piece;
        EXPECT_TRUE(out.Bytes == input.data) << input.name << ", level " << level;
      }
    }
  }
}

TEST(Packer, MatchesReachIntoThePreFilledSpacesAndToTheFarthestDistance) {
  std::vector<Item> items;
  PackStream(Bytes(100, ' '), DefaultLevel, &items);
  ASSERT_FALSE(items.empty());
  EXPECT_GT(items[0].length, 0) << "the first spaces are a match into the pre-filled window";

  Bytes twice = pack_testing::RandomBytes(4096, 99);
  twice.insert(twice.end(), twice.begin(), twice.end());
  items.clear();
  PackStream(twice, DefaultLevel, &items);
  bool farthest = false;
  for (const Item& item : items) farthest |= item.position == 4096 && item.distance == 4095;
  EXPECT_TRUE(farthest) << "the second copy starts with a match 4096 bytes back";
}

TEST(Packer, GreedyLevelsFindTheLongMatchBehindManyShortOnes) {
  // A string of 30 bytes, then 40 groups that begin with its first three bytes but not its
  // fourth, then the string again: its long match lies behind 40 closer positions of the same
  // three bytes, while each group after the first has only a match of three bytes, 8 back. The
  // string's bytes are 0xC0 and above, each group's fourth byte 0x80 + g and its tail five bytes
  // 0x40 + g (none of them the pre-filled space), so that nothing else matches across them.
  Bytes string = pack_testing::RandomBytes(30, 0x9e3779b9);
  for (auto& b : string) b |= 0xC0;
  Bytes input = string;
  std::vector<std::size_t> groups;
  for (int g = 0; g < 40; ++g) {
    groups.push_back(input.size());
    input.insert(input.end(), string.begin(), string.begin() + 3);
    input.push_back(static_cast<std::uint8_t>(0x80 + g));
    input.insert(input.end(), 5, static_cast<std::uint8_t>(0x40 + g));
  }
  const std::size_t last = input.size();
  input.insert(input.end(), string.begin(), string.end());

  for (const int level : {1, 2}) {
    std::vector<Item> items;
    PackStream(input, level, &items);
    auto at = [&](std::size_t position) {
      for (const Item& item : items) {
        if (item.position == static_cast<std::int64_t>(position)) return item;
      }
      return Item{-1, 0, 0};
    };
    const Item repeat = at(last);
    EXPECT_EQ(repeat.length, 30) << "level " << level;
    EXPECT_EQ(repeat.distance, static_cast<int>(last - 1)) << "level " << level;
    for (std::size_t g = 1; g < groups.size(); ++g) {
      const Item group = at(groups[g]);
      EXPECT_EQ(group.length, 3) << "level " << level << ", group " << g;
      EXPECT_EQ(group.distance, 8) << "level " << level << ", group " << g;
    }
  }
}

TEST(Packer, FilesOfForcedParsesEqualTheIndependentEncoders) {
  // For these inputs every sensible parse is the same (one literal; then matches of 60 at
  // distance 0), so the files must agree bit for bit: symbol codes, model updates, length
  // symbols, the distance code and the header.
  struct Case {
    const char* file;
    Bytes input;
  };
  const Case cases[] = {
      {"empty.bin.hzl", {}}, {"one.bin.hzl", {'A'}}, {"zeros_1m.bin.hzl", Bytes(1 << 20, 0)}};
  for (const Case& c : cases) {
    const Bytes expected =
        testing_support::ReadFileBytes(testing_support::TestDataDir() + "/vectors/" + c.file);
    for (int level : {MinLevel, DefaultLevel, MaxLevel}) {
      EXPECT_TRUE(PackFile(c.input, level) == expected) << c.file << " at level " << level;
    }
  }
}

TEST(Packer, HigherLevelsMakeSmallerFiles) {
  // Greedy, lazy and priced parsing, on text and on binary data.
  for (const Bytes& input : {pack_testing::LicenceText(), pack_testing::StructuredBinary(200000)}) {
    const std::size_t fastest = PackStream(input, MinLevel).size();
    const std::size_t lazy = PackStream(input, 4).size();
    const std::size_t normal = PackStream(input, DefaultLevel).size();
    const std::size_t smallest = PackStream(input, MaxLevel).size();
    EXPECT_LT(lazy, fastest);
    EXPECT_LT(normal, lazy);
    EXPECT_LE(smallest, normal);
  }
}

TEST(Packer, ReportsProgressInOrderUpToTheInputLength) {
  const Bytes input = pack_testing::StructuredBinary(1100000);
  for (int level : {MinLevel, 4, DefaultLevel}) {
    std::vector<std::uint64_t> reports;
    PackStream(input, level, nullptr, [&](std::uint64_t done) { reports.push_back(done); });
    ASSERT_GE(reports.size(), 3u) << level;
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GT(reports[i], reports[i - 1]) << level;
    EXPECT_LE(reports.back(), input.size()) << level;
  }
}

TEST(Packer, FileHeaderIsSignatureAndLittleEndianLength) {
  const Bytes input = pack_testing::RandomBytes(0x10203, 5);
  const std::vector<std::uint8_t> file = PackFile(input, 1);
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "!HZL");
  EXPECT_EQ(file[4], 0x03);
  EXPECT_EQ(file[5], 0x02);
  EXPECT_EQ(file[6], 0x01);
  EXPECT_EQ(file[7], 0x00);
  EXPECT_TRUE(DecodeBuffer(std::span(file).subspan(expand::HeaderSize), 0x10203).Bytes == input);
}

TEST(Packer, RefusesInputsTheFormatCannotHoldAndUnknownLevels) {
  EXPECT_NO_THROW(CheckPackSize(2147483647u));
  try {
    CheckPackSize(2147483648u);
    FAIL() << "an input over 2,147,483,647 bytes was accepted";
  } catch (const EPackError& e) {
    EXPECT_NE(e.Message().find("too large"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(PackStream(Bytes{1, 2, 3}, 0), EPackError);
  EXPECT_THROW(PackStream(Bytes{1, 2, 3}, 10), EPackError);
}

}  // namespace
}  // namespace pack
