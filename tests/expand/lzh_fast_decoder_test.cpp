// The fast decoder against the plain one: the same bytes out and the same sequence of Read and
// Write calls, and the same verdict, on streams of every kind, damaged ones included. hzl's
// decoding, over pieces of input into the output without a ring, against the fast one: the same
// bytes and verdict, however the pieces fall.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "tests/expand/reference_decoder.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

using testing_support::Bytes;

// The calls a decoder makes, in order ('R' for Read, 'W' for Write), what it wrote, and how it
// ended: 'C' for a stream cut short, 'M' for a match past the length, '-' for a whole decode.
struct Trace {
  std::string calls;
  Bytes out;
  char end = '-';
};

template <class Run>
Trace Record(const Bytes& stream, Run run) {
  Trace trace;
  MemoryReader source(stream);
  auto read = [&](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    trace.calls += count == 1 ? 'R' : '?';
    source(buffer, count, done);
  };
  auto write = [&](std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    trace.calls += count == 1 ? 'W' : '?';
    trace.out.push_back(*buffer);
    done = 1;
  };
  if (const std::optional<StreamDamage> damage = run(read, write)) {
    trace.end = *damage == StreamDamage::CutShort ? 'C' : 'M';
  }
  return trace;
}

// Returns how the decode ended (Trace::end).
char ExpectSameAsPlain(std::int32_t count, const Bytes& stream, const std::string& what) {
  const Trace fast =
      Record(stream, [&](auto& r, auto& w) { return DamageOf(LzhDecodeWith(count, r, w)); });
  const Trace plain =
      Record(stream, [&](auto& r, auto& w) { return reference::Decode(count, r, w); });
  EXPECT_EQ(fast.end, plain.end) << what;
  EXPECT_EQ(fast.out.size(), plain.out.size()) << what;
  EXPECT_TRUE(fast.out == plain.out) << what;
  if (fast.calls != plain.calls) {
    std::size_t i = 0;
    while (fast.calls[i] == plain.calls[i]) ++i;
    ADD_FAILURE() << what << ": the calls differ from call " << i << " on ("
                  << fast.calls.substr(i, 20) << " against " << plain.calls.substr(i, 20) << ")";
  }
  return fast.end;
}

// Bytes whose bits are 1 with the given probability: at one half a damaged stream of random
// symbols and distances (long codes, copies across the end of the ring and from its unwritten
// part); far from it, streams whose symbols grow heavy, with short codes and exchanges near the
// root.
Bytes BiasedBytes(std::size_t size, double ones, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution bit(ones);
  Bytes out(size);
  for (auto& b : out) {
    for (int k = 0; k < 8; ++k) b = static_cast<std::uint8_t>(b << 1 | (bit(random) ? 1 : 0));
  }
  return out;
}

TEST(LzhFastDecoder, MatchesThePlainDecoderOnArbitraryStreams) {
  struct Case {
    double ones;
    std::size_t size;
    std::int32_t count;
  } cases[] = {
      {0.5, 40000, 60000}, {0.5, 3000, 20000},  // the input runs out: zero bits after it
      {0.9, 20000, 50000}, {0.1, 20000, 50000}, {0.7, 30000, 90000},
      {0.5, 16, 1},        {0.5, 16, 2},        {0.5, 16, 61},
  };
  unsigned seed = 1;
  std::string ends;
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      const Bytes stream = BiasedBytes(c.size, c.ones, seed);
      ends += ExpectSameAsPlain(c.count, stream,
                                "ones " + std::to_string(c.ones) + ", count " +
                                    std::to_string(c.count) + ", seed " + std::to_string(seed));
      if (testing::Test::HasFailure()) return;
    }
  }
  // Arbitrary streams end every way: whole, cut short, and on a match past the length.
  for (const char end : {'-', 'C', 'M'}) {
    EXPECT_NE(ends.find(end), std::string::npos) << end << " in " << ends;
  }
}

// Pieces of one byte (every fetch at a piece's end), a few bytes, about a fetch, and the whole.
constexpr std::size_t PieceSizes[] = {1, 2, 7, 8, 9, 61, 1u << 20};

void ExpectPiecesSameAsBuffer(std::int32_t count, const Bytes& stream, const std::string& what) {
  const DecodedBuffer whole = DecodeBuffer(stream, count);
  for (const std::size_t piece : PieceSizes) {
    const DecodedBuffer pieces = DecodeBufferInPieces(stream, count, piece);
    EXPECT_EQ(pieces.Damage, whole.Damage) << what << ", pieces of " << piece;
    EXPECT_EQ(pieces.Bytes.size(), whole.Bytes.size()) << what << ", pieces of " << piece;
    EXPECT_TRUE(pieces.Bytes == whole.Bytes) << what << ", pieces of " << piece;
    // The source is never asked again after its empty piece (a pipe would be read past its end).
    EXPECT_LE(pieces.Reads, (stream.size() + piece - 1) / piece + 1)
        << what << ", pieces of " << piece;
  }
}

TEST(LzhPieceDecoder, MatchesTheFastDecoderOnArbitraryStreams) {
  struct Case {
    double ones;
    std::size_t size;
    std::int32_t count;
  } cases[] = {
      {0.5, 3000, 20000},  {0.5, 40000, 60000}, {0.9, 20000, 50000},
      {0.1, 20000, 50000}, {0.5, 16, 61},       {0.5, 0, 5},
  };
  unsigned seed = 100;
  for (const Case& c : cases) {
    for (int repeat = 0; repeat < 2; ++repeat, ++seed) {
      ExpectPiecesSameAsBuffer(c.count, BiasedBytes(c.size, c.ones, seed),
                               "ones " + std::to_string(c.ones) + ", count " +
                                   std::to_string(c.count) + ", seed " + std::to_string(seed));
      if (testing::Test::HasFailure()) return;
    }
  }
}

// A whole stream, and the same stream cut at every length near its end, where the last bits of
// the last item come from the last piece or from behind it.
TEST(LzhPieceDecoder, MatchesTheFastDecoderOnAReferenceStreamAndItsCuts) {
  const Bytes file = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                    "/vectors/text_licenses.txt.hzl");
  ASSERT_GT(file.size(), HeaderSize + 20);
  const Bytes stream(file.begin() + HeaderSize, file.end());
  const DecodedBuffer whole = DecodeBufferInPieces(stream, 303076, 4096);
  EXPECT_FALSE(whole.Damage);
  EXPECT_EQ(whole.Bytes.size(), 303076u);
  for (std::size_t cut = stream.size() - 12; cut <= stream.size(); ++cut) {
    ExpectPiecesSameAsBuffer(303076, Bytes(stream.begin(), stream.begin() + cut),
                             "cut at " + std::to_string(cut));
    if (testing::Test::HasFailure()) return;
  }
}

TEST(LzhFastDecoder, MatchesThePlainDecoderOnAReferenceStream) {
  const Bytes file = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                    "/vectors/text_licenses.txt.hzl");
  ASSERT_GT(file.size(), HeaderSize);
  const Bytes stream(file.begin() + HeaderSize, file.end());
  ExpectSameAsPlain(303076, stream, "text_licenses.txt.hzl");
}

}  // namespace
}  // namespace expand
