// The output without a ring against the ring's: the same bytes for the same items, from the
// history before the first byte on, across the pieces it hands on, and for copies close behind
// themselves.
#include "expand/window_output.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_decode_loop.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

using testing_support::Bytes;

// Collects what a WindowOutput hands on, and the size of every piece.
struct Collect {
  Bytes bytes;
  std::vector<std::size_t> pieces;
  void operator()(const std::uint8_t* data, std::size_t n) {
    bytes.insert(bytes.end(), data, data + n);
    pieces.push_back(n);
  }
};

// Both outputs, fed the same items.
struct BothOutputs {
  Collect window;
  WindowOutput<Collect> windowOutput{window};
  Bytes ring;
  std::array<std::uint8_t, RingSize> ringBytes{};
  MemoryWriter ringWrite{nullptr};
  std::vector<std::uint8_t> ringOut = std::vector<std::uint8_t>(1 << 20);
  RingOutput<MemoryWriter> ringOutput{ringBytes.data(), ringWrite};

  BothOutputs() { ringWrite = MemoryWriter(ringOut.data()); }
  void Literal(std::uint8_t c) {
    windowOutput.Literal(c);
    ringOutput.Literal(c);
  }
  void Match(unsigned distance, unsigned length) {
    windowOutput.Match(distance, length);
    ringOutput.Match(distance, length);
  }
  void ExpectSame(const std::string& what) {
    windowOutput.Finish();
    ringOut.resize(ringWrite.Written());
    ASSERT_EQ(window.bytes.size(), ringOut.size()) << what;
    for (std::size_t i = 0; i < ringOut.size(); ++i) {
      ASSERT_EQ(window.bytes[i], ringOut[i]) << what << ", byte " << i;
    }
  }
};

// The byte `back` (1 to RingSize) places before the first: the nearest FirstRingPos are spaces,
// the oldest zeros.
std::uint8_t StartingHistory(unsigned back) {
  return back <= FirstRingPos ? PreFill : 0;
}

TEST(WindowOutput, CopiesFromTheStartingHistory) {
  for (unsigned distance : {0u, 1u, 15u, 16u, 59u, 60u, 61u, 4034u, 4035u, 4036u, 4037u, 4095u}) {
    const std::string what = "distance " + std::to_string(distance);
    BothOutputs out;
    out.Match(distance, MaxMatch);
    out.ExpectSame(what);
    for (unsigned i = 0; i < MaxMatch; ++i) {
      // A copy that overlaps itself repeats its own first bytes.
      const unsigned back = distance + 1 - i % (distance + 1);
      ASSERT_EQ(out.window.bytes[i], StartingHistory(back)) << what << ", byte " << i;
    }
  }
}

TEST(WindowOutput, GivesTheRingsBytesForArbitraryItems) {
  // Short and long distances and lengths, close copies that repeat themselves, and enough output
  // for a dozen pieces, so that the history is carried from piece to piece.
  std::mt19937 random(7);
  std::uniform_int_distribution<unsigned> byte(0, 255), length(MinMatch, MaxMatch),
      farDistance(0, RingSize - 1), nearDistance(0, 20), kind(0, 9);
  BothOutputs out;
  std::size_t produced = 0;
  while (produced < 12 * WindowOutput<Collect>::PieceSize) {
    const unsigned k = kind(random);
    if (k < 4) {
      out.Literal(static_cast<std::uint8_t>(byte(random)));
      ++produced;
    } else {
      const unsigned n = length(random);
      out.Match(k < 7 ? farDistance(random) : nearDistance(random), n);
      produced += n;
    }
  }
  out.ExpectSame("arbitrary items");
  ASSERT_GE(out.window.pieces.size(), 12u);
  for (std::size_t i = 0; i + 1 < out.window.pieces.size(); ++i) {
    EXPECT_GE(out.window.pieces[i], WindowOutput<Collect>::PieceSize) << "piece " << i;
    EXPECT_LT(out.window.pieces[i], WindowOutput<Collect>::PieceSize + MaxMatch) << "piece " << i;
  }
}

TEST(WindowOutput, ExpandsAReferenceStreamAsTheDecoderDoes) {
  const Bytes file = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                    "/vectors/text_licenses.txt.hzl");
  ASSERT_GT(file.size(), HeaderSize);
  const Bytes stream(file.begin() + HeaderSize, file.end());
  Collect collect;
  WindowOutput<Collect> output(collect);
  MemoryPieces source(stream, 4096);
  LzhDecodePieces(303076, source, output);
  output.Finish();
  const DecodedBuffer expected = DecodeBuffer(stream, 303076);
  ASSERT_FALSE(expected.Damage);
  EXPECT_TRUE(collect.bytes == expected.Bytes);
}

}  // namespace
}  // namespace expand
