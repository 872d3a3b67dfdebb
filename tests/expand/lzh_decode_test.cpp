// The decoder: bit reader, distance code, decode loop, callbacks and table handling.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "expand/lzh_decode_loop.h"
#include "expand/lzh_error.h"
#include "platform/memory.h"
#include "tests/expand/model_probe.h"
#include "tests/support/faulty_memory.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

using testing_support::BitsToBytes;
using testing_support::Bytes;

// A source over a byte vector that counts its calls and reports done = 0 past the end.
struct Source {
  Bytes data;
  std::size_t pos = 0;
  int calls = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    EXPECT_EQ(count, 1);
    ++calls;
    if (pos < data.size()) {
      *buffer = data[pos++];
      done = 1;
    } else {
      done = 0;
    }
  }
};

struct Sink {
  Bytes data;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    EXPECT_EQ(count, 1);
    data.push_back(*buffer);
    done = count;
  }
};

TEST(LzhDecodeDistance, FixedCode) {
  struct Case {
    const char* bits;
    unsigned distance;
  } cases[] = {
      {"01010111 101", 317},      // code 01010 = 4, low bits 111101 = 61
      {"000 000000", 0},          // shortest code, smallest distance
      {"000 111111", 63},         // the low six bits alone
      {"0010 000000", 64},        // first 4-bit code
      {"11111111 111111", 4095},  // longest code, largest distance
      {"11110000 000001", 48 * 64 + 1},
  };
  for (const Case& c : cases) {
    Source source{BitsToBytes(c.bits)};
    detail::BitStream<Source> bits(source);
    bits.Fetch();
    EXPECT_EQ(detail::DecodeDistance(bits), c.distance) << c.bits;
  }
}

TEST(LzhDecodeDistance, TablesAreCanonicalAndIncreasing) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_GE(DistanceHighTable[b], DistanceHighTable[b - 1]) << b;
  }
  const int firsts[][2] = {{0, 0}, {1, 32}, {4, 80}, {12, 144}, {24, 192}, {48, 240}};
  for (const auto& f : firsts) {
    EXPECT_EQ(DistanceHighTable[f[1]], f[0]);
    if (f[1] > 0) {
      EXPECT_NE(DistanceHighTable[f[1] - 1], f[0]);
    }
  }
}

TEST(LzhDecodeBits, FirstReadFetchesTwoBytesAndNoMoreThanOneAhead) {
  // A 9-bit literal: the refill before its ninth bit fetches the byte behind the two that hold it.
  const DecodedBuffer literal = DecodeBuffer(BitsToBytes("111011001 0000000 11111111"), 1);
  EXPECT_EQ(literal.Bytes, Bytes{77});
  EXPECT_EQ(literal.Reads, 3u);
  // An 8-bit code fills the first byte exactly; the read-ahead is the one byte behind it.
  const std::string code200 = Model().CodeOf(200);
  ASSERT_EQ(code200.size(), 8u);
  const DecodedBuffer filled = DecodeBuffer(BitsToBytes(code200 + "11111111 11111111"), 1);
  EXPECT_EQ(filled.Bytes, Bytes{200});
  EXPECT_EQ(filled.Reads, 2u);
}

TEST(LzhDecodeItems, EdgeCases) {
  struct Case {
    const char* name;
    std::int32_t count;
    const char* bits;
    Bytes expected;
  } cases[] = {
      {"literal 77, then its new 8-bit code", 2, "111011001 11000101", Bytes{77, 77}},
      {"313 takes 77's old code: a match of 60 at distance 0", 2, "111011001 111011001 000 000000",
       Bytes(61, 77)},
      {"symbol 0", 1, "110001100", Bytes{0}},
      {"match of 3 at distance 0 repeats the pre-fill", 3, "10001100 000 000000", Bytes(3, 0x20)},
      {"count 1, first symbol 313: the whole match of 60", 1, "11000101 000 000000",
       Bytes(60, 0x20)},
      {"a match overlapping its own output repeats the last byte", 5,
       "110001100 10001101 000 000000", Bytes{0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeBuffer(BitsToBytes(c.bits), c.count).Bytes, c.expected) << c.name;
}

TEST(LzhDecodeItems, UnwrittenRingPositionsStartAsZero) {
  // A first match of 4 (symbol 257) at distance 4036 starts at ring position 4095, which is not
  // pre-filled, and wraps to the spaces at 0, 1 and 2.
  EXPECT_EQ(DecodeBuffer(BitsToBytes("10001101 11111111 000100"), 4).Bytes,
            (Bytes{0, 0x20, 0x20, 0x20}));
}

TEST(LzhDecodeItems, CountZeroOrNegativeCallsNeitherProcedure) {
  for (std::int32_t count : {0, -1, INT32_MIN}) {
    int reads = 0, writes = 0;
    auto read = [&](std::uint8_t*, std::uint16_t, std::uint16_t&) { ++reads; };
    auto write = [&](std::uint8_t*, std::uint16_t, std::uint16_t&) { ++writes; };
    LzhDecodeWith(count, read, write);
    EXPECT_EQ(reads, 0) << count;
    EXPECT_EQ(writes, 0) << count;
  }
}

TEST(LzhDecodeItems, ShortStreamStillYieldsCountBytes) {
  const DecodedBuffer cut = DecodeBuffer(BitsToBytes("111011001"), 1000);
  const Bytes& out = cut.Bytes;
  EXPECT_GE(out.size(), 1000u);
  EXPECT_LE(out.size(), 1059u);
  EXPECT_EQ(out[0], 77);
  EXPECT_GT(cut.ReadsPastEnd, 1u) << "Read is asked again after it reported the end";
  // An empty input decodes as all-zero bits.
  const DecodedBuffer zeros = DecodeBuffer(Bytes{}, 10);
  EXPECT_GE(zeros.Bytes.size(), 10u);
  EXPECT_EQ(zeros.Reads, zeros.ReadsPastEnd);
}

TEST(LzhDecodeItems, DoneOtherThanOneReadsAsZeroByte) {
  // A source that hands over real bytes but claims 2 of them: the decoder must read zeros.
  auto read = [](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    *buffer = 0xFF;
    done = 2;
  };
  Sink sink;
  LzhDecodeWith(3, read, sink);
  Sink zeros;
  Source empty;
  LzhDecodeWith(3, empty, zeros);
  EXPECT_EQ(sink.data, zeros.data);
}

// A sink that also takes whole runs, refusing every third one: the bytes must come out the same
// as through one-byte calls alone.
struct RunSink : Sink {
  int runs = 0, refused = 0;
  bool WriteRun(const std::uint8_t* bytes, unsigned n) {
    if ((runs + refused) % 3 == 2) {
      ++refused;
      return false;
    }
    ++runs;
    data.insert(data.end(), bytes, bytes + n);
    return true;
  }
};

TEST(LzhDecodeItems, RunsReachTheSinkAsTheirBytesWould) {
  const Bytes file = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                    "/vectors/text_licenses.txt.hzl");
  const Bytes stream(file.begin() + HeaderSize, file.end());
  RunSink runs;
  Source source{stream};
  LzhDecodeWith(303076, source, runs);
  EXPECT_EQ(runs.data, DecodeBuffer(stream, 303076).Bytes);
  EXPECT_GT(runs.runs, 1000);
  EXPECT_GT(runs.refused, 500);
}

// Callback state for the BlockIOProc entry (plain function pointers hold no state of their own).
Source* gSource = nullptr;
Sink* gSink = nullptr;
void ReadProc(void* buffer, std::uint16_t count, std::uint16_t& done) {
  (*gSource)(static_cast<std::uint8_t*>(buffer), count, done);
}
void WriteProc(void* buffer, std::uint16_t count, std::uint16_t& done) {
  (*gSink)(static_cast<std::uint8_t*>(buffer), count, done);
}
void ThrowingWriteProc(void*, std::uint16_t, std::uint16_t&) {
  throw std::runtime_error("sink");
}

TEST(LzhDecodeEntry, BlockIOProcsDriveTheSameDecoder) {
  Source source{BitsToBytes("111011001 11000101 10001100 000 000000")};
  Sink sink;
  gSource = &source;
  gSink = &sink;
  LzhDecode(5, ReadProc, WriteProc);
  EXPECT_EQ(sink.data, (Bytes{77, 77, 77, 77, 77}));
}

using testing_support::FaultyMemory;

class LzhDecodeMemory : public ::testing::Test {
 protected:
  testing_support::ScopedFaultyMemory memory_;
};

void ExpectElzh(const std::function<void()>& run, const std::string& message) {
  try {
    run();
    ADD_FAILURE() << "no exception";
  } catch (const ElzhException& e) {
    EXPECT_EQ(e.Message(), message);
    EXPECT_STREQ(e.ClassName(), "ElzhException");
  }
}

TEST_F(LzhDecodeMemory, TablesObtainedOnceAndReleased) {
  DecodeBuffer(BitsToBytes("111011001"), 100);
  EXPECT_EQ(FaultyMemory::gets, 4);
  EXPECT_EQ(FaultyMemory::live, 0);
  DecodeBuffer(Bytes{}, 0);
  EXPECT_EQ(FaultyMemory::gets, 8) << "count 0 still obtains and releases the tables";
  EXPECT_EQ(FaultyMemory::live, 0);
}

TEST_F(LzhDecodeMemory, FailedAllocationRaisesAndTouchesNoProcedure) {
  for (int n = 1; n <= 4; ++n) {
    FaultyMemory::gets = 0;
    FaultyMemory::failGetAt = n;
    Source source{BitsToBytes("111011001")};
    Sink sink;
    ExpectElzh([&] { LzhDecodeWith(1, source, sink); }, kNoTableMemory);
    EXPECT_EQ(source.calls, 0) << "allocation " << n;
    EXPECT_TRUE(sink.data.empty());
    EXPECT_EQ(FaultyMemory::live, 0) << "tables obtained before allocation " << n << " leak";
  }
}

TEST_F(LzhDecodeMemory, FailedReleaseRaisesAfterNormalDecode) {
  FaultyMemory::failFree = true;
  Source source{BitsToBytes("111011001")};
  Sink sink;
  ExpectElzh([&] { LzhDecodeWith(1, source, sink); }, kTableFreeError);
  EXPECT_EQ(sink.data, Bytes{77});
  EXPECT_EQ(FaultyMemory::live, 0);
}

TEST_F(LzhDecodeMemory, FailedReleaseReplacesAPassingException) {
  FaultyMemory::failFree = true;
  Source source{BitsToBytes("111011001")};
  gSource = &source;
  ExpectElzh([&] { LzhDecode(1, ReadProc, ThrowingWriteProc); }, kTableFreeError);
  EXPECT_EQ(FaultyMemory::live, 0);
}

TEST_F(LzhDecodeMemory, CallbackExceptionPassesUnchangedAfterRelease) {
  Source source{BitsToBytes("111011001")};
  gSource = &source;
  EXPECT_THROW(LzhDecode(1, ReadProc, ThrowingWriteProc), std::runtime_error);
  EXPECT_EQ(FaultyMemory::live, 0);
  auto throwingRead = [](std::uint8_t*, std::uint16_t, std::uint16_t&) {
    throw std::logic_error("source");
  };
  Sink sink;
  EXPECT_THROW(LzhDecodeWith(1, throwingRead, sink), std::logic_error);
  EXPECT_EQ(FaultyMemory::live, 0);
}

}  // namespace
}  // namespace expand
