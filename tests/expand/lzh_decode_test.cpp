// The decoder: bit reader, distance code, decode loop, callbacks and table handling.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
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

// Decodes a stream that must be found damaged in the given way; returns what was written before.
Bytes DecodeDamaged(std::int32_t count, const Bytes& stream, StreamDamage kind) {
  const DecodedBuffer out = DecodeBuffer(stream, count);
  EXPECT_EQ(out.Damage, kind);
  return out.Bytes;
}

Bytes VectorStream(const std::string& name) {
  const Bytes file =
      testing_support::ReadFileBytes(testing_support::TestDataDir() + "/vectors/" + name);
  return Bytes(file.begin() + HeaderSize, file.end());
}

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
      {"313 takes 77's old code: a match of 60 at distance 0", 61, "111011001 111011001 000 000000",
       Bytes(61, 77)},
      {"symbol 0", 1, "110001100", Bytes{0}},
      {"match of 3 at distance 0 repeats the pre-fill", 3, "10001100 000 000000", Bytes(3, 0x20)},
      {"a first match of 60 ends exactly at the length", 60, "11000101 000 000000",
       Bytes(60, 0x20)},
      {"a match overlapping its own output repeats the last byte", 5,
       "110001100 10001101 000 000000", Bytes{0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const DecodedBuffer out = DecodeBuffer(BitsToBytes(c.bits), c.count);
    EXPECT_EQ(out.Bytes, c.expected) << c.name;
    EXPECT_FALSE(out.Damage) << c.name;
  }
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
    EXPECT_FALSE(LzhDecodeWith(count, read, write));
    EXPECT_EQ(reads, 0) << count;
    EXPECT_EQ(writes, 0) << count;
  }
}

TEST(LzhDecodeDamage, SmallCases) {
  struct Case {
    const char* name;
    std::int32_t count;
    const char* bits;
    StreamDamage kind;
    Bytes written;  // before the damaged item
  } cases[] = {
      {"count 1, first symbol 313: a match of 60 past the length",
       1,
       "11000101 000 000000",
       StreamDamage::MatchPastEnd,
       {}},
      {"a literal, then a match one byte too long",
       4,
       "110001100 10001101 000 000000",
       StreamDamage::MatchPastEnd,
       {0}},
      {"a literal, then nothing more", 2, "111011001", StreamDamage::CutShort, {77}},
      {"no input at all", 10, "", StreamDamage::CutShort, {}},
      {"a distance cut in its low bits", 3, "10001100 000 0000", StreamDamage::CutShort, {}},
  };
  for (const Case& c : cases) {
    const DecodedBuffer out = DecodeBuffer(BitsToBytes(c.bits), c.count);
    EXPECT_EQ(out.Damage, c.kind) << c.name;
    EXPECT_EQ(out.Bytes, c.written) << c.name;
    EXPECT_LE(out.ReadsPastEnd, 2u) << c.name << ": the damage is found at the item that shows it";
  }
}

TEST(LzhDecodeDamage, ReturnedAsElzhStreamDamagedBeforeTheItemWrites) {
  const struct {
    const char* bits;
    StreamDamage kind;
    const char* message;
  } cases[] = {{"111011001", StreamDamage::CutShort, kStreamCutShort},
               {"110001100 10001101 000 000000", StreamDamage::MatchPastEnd, kMatchPastEnd}};
  for (const auto& c : cases) {
    Source source{BitsToBytes(c.bits)};
    Sink sink;
    const platform::Error e = LzhDecodeWith(4, source, sink);
    ASSERT_TRUE(e) << "not found damaged: " << c.bits;
    EXPECT_STREQ(e.ClassName, "ElzhStreamDamaged");
    EXPECT_EQ(e.Message, c.message);
    EXPECT_EQ(DamageOf(e), c.kind);
    EXPECT_EQ(sink.data.size(), 1u) << "only the literal before the damaged item";
  }
}

TEST(LzhDecodeDamage, EveryCutOfAStreamIsFoundAndWhatCameBeforeIsRight) {
  // Every byte of a well-formed stream holds bits that the decoder uses, so every cut takes some
  // of them away; the bytes written before the damage are those of the whole stream.
  const Bytes stream = VectorStream("text_de_cp1252.txt.hzl");
  const Bytes whole = DecodeBuffer(stream, 37200).Bytes;
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const Bytes written =
        DecodeDamaged(37200, Bytes(stream.begin(), stream.begin() + cut), StreamDamage::CutShort);
    ASSERT_LT(written.size(), whole.size()) << cut;
    ASSERT_TRUE(std::equal(written.begin(), written.end(), whole.begin())) << cut;
    if (HasFailure()) return;
  }
}

TEST(LzhDecodeDamage, WellFormedStreamsAndBytesBehindThemPass) {
  struct Vector {
    const char* name;
    std::int32_t count;
  } vectors[] = {{"empty.bin.hzl", 0},
                 {"one.bin.hzl", 1},
                 {"spaces_100.bin.hzl", 100},
                 {"random_64k.bin.hzl", 65536},
                 {"text_de_cp1252.txt.hzl", 37200},
                 {"text_licenses.txt.hzl", 303076},
                 {"zeros_1m.bin.hzl", 1048576}};
  for (const Vector& v : vectors) {
    Bytes stream = VectorStream(v.name);
    const DecodedBuffer out = DecodeBuffer(stream, v.count);
    EXPECT_FALSE(out.Damage) << v.name;
    EXPECT_EQ(out.Bytes.size(), static_cast<std::size_t>(v.count)) << v.name;
    stream.insert(stream.end(), 100, 0xA5);
    const DecodedBuffer padded = DecodeBuffer(stream, v.count);
    EXPECT_FALSE(padded.Damage) << v.name << " with bytes behind it";
    EXPECT_EQ(padded.Bytes, out.Bytes) << v.name << " with bytes behind it";
  }
}

TEST(LzhDecodeDamage, DoneOtherThanOneReadsAsAMissingByte) {
  // A source that hands over real bytes but claims 2 of them from the second byte on: the decoder
  // takes zeros, and the stream is as cut short there.
  const Bytes stream = BitsToBytes("111011001 11000101");
  std::size_t pos = 0;
  auto read = [&](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
    *buffer = pos < stream.size() ? stream[pos] : 0xFF;
    done = pos++ == 0 ? 1 : 2;
  };
  Sink sink;
  EXPECT_EQ(DamageOf(LzhDecodeWith(2, read, sink)), StreamDamage::CutShort);
  EXPECT_EQ(sink.data,
            DecodeDamaged(2, Bytes(stream.begin(), stream.begin() + 1), StreamDamage::CutShort));
}

TEST(LzhDecodeDamage, BytesDeliveredAfterTheEndAreNoPartOfTheStream) {
  // A read that comes back empty once in the middle of a whole stream, then goes on: the gap
  // must not close up into a stream that decodes to other bytes.
  const Bytes stream = VectorStream("text_de_cp1252.txt.hzl");
  for (const std::size_t gap :
       {std::size_t{0}, std::size_t{1}, stream.size() / 2, stream.size() - 1}) {
    std::size_t pos = 0, calls = 0;
    auto read = [&](std::uint8_t* buffer, std::uint16_t, std::uint16_t& done) {
      done = 0;
      if (calls++ == gap) return;  // the one empty read, the position unchanged
      if (pos < stream.size()) {
        *buffer = stream[pos++];
        done = 1;
      }
    };
    Sink sink;
    EXPECT_EQ(DamageOf(LzhDecodeWith(37200, read, sink)), StreamDamage::CutShort)
        << "gap at " << gap;
    EXPECT_EQ(sink.data, DecodeDamaged(37200, Bytes(stream.begin(), stream.begin() + gap),
                                       StreamDamage::CutShort))
        << "what came before the gap, as from the stream cut there";
  }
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
  EXPECT_FALSE(LzhDecodeWith(303076, source, runs));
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

TEST(LzhDecodeEntry, BlockIOProcsDriveTheSameDecoder) {
  Source source{BitsToBytes("111011001 11000101 10001100 000 000000")};
  Sink sink;
  gSource = &source;
  gSink = &sink;
  EXPECT_FALSE(LzhDecode(5, ReadProc, WriteProc));
  EXPECT_EQ(sink.data, (Bytes{77, 77, 77, 77, 77}));
}

using testing_support::FaultyMemory;

class LzhDecodeMemory : public ::testing::Test {
 protected:
  testing_support::ScopedFaultyMemory memory_;
};

void ExpectElzh(const platform::Error& e, const std::string& message) {
  ASSERT_TRUE(e) << "no error";
  EXPECT_EQ(e.Message, message);
  EXPECT_STREQ(e.ClassName, "ElzhException");
}

TEST_F(LzhDecodeMemory, TablesObtainedOnceAndReleased) {
  DecodeBuffer(BitsToBytes("111011001"), 1);
  EXPECT_EQ(FaultyMemory::gets, 4);
  EXPECT_EQ(FaultyMemory::live, 0);
  DecodeDamaged(100, BitsToBytes("111011001"), StreamDamage::CutShort);
  EXPECT_EQ(FaultyMemory::gets, 8) << "a damaged stream releases them too";
  EXPECT_EQ(FaultyMemory::live, 0);
  DecodeBuffer(Bytes{}, 0);
  EXPECT_EQ(FaultyMemory::gets, 12) << "count 0 still obtains and releases the tables";
  EXPECT_EQ(FaultyMemory::live, 0);
}

TEST_F(LzhDecodeMemory, FailedAllocationFailsAndTouchesNoProcedure) {
  for (int n = 1; n <= 4; ++n) {
    FaultyMemory::gets = 0;
    FaultyMemory::failGetAt = n;
    Source source{BitsToBytes("111011001")};
    Sink sink;
    ExpectElzh(LzhDecodeWith(1, source, sink), kNoTableMemory);
    EXPECT_EQ(source.calls, 0) << "allocation " << n;
    EXPECT_TRUE(sink.data.empty());
    EXPECT_EQ(FaultyMemory::live, 0) << "tables obtained before allocation " << n << " leak";
  }
}

TEST_F(LzhDecodeMemory, FailedReleaseFailsAfterNormalDecode) {
  FaultyMemory::failFree = true;
  Source source{BitsToBytes("111011001")};
  Sink sink;
  ExpectElzh(LzhDecodeWith(1, source, sink), kTableFreeError);
  EXPECT_EQ(sink.data, Bytes{77});
  EXPECT_EQ(FaultyMemory::live, 0);
}

// A sink that fails from its `limit`th byte on: it takes nothing more and says it has stopped.
struct StoppingSink : Sink {
  std::size_t limit = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    if (data.size() < limit) return Sink::operator()(buffer, count, done);
    done = count;
  }
  bool Stopped() const { return data.size() >= limit; }
};

// A source that fails after `limit` bytes, as the file expansion's reader does: it delivers
// nothing more (which reads as the input's end) and says it has stopped.
struct StoppingSource : Source {
  std::size_t limit = 0;
  std::size_t callsAfterStop = 0;
  void operator()(std::uint8_t* buffer, std::uint16_t count, std::uint16_t& done) {
    if (static_cast<std::size_t>(calls) < limit) return Source::operator()(buffer, count, done);
    ++callsAfterStop;
    done = 0;
  }
  bool Stopped() const { return static_cast<std::size_t>(calls) >= limit; }
};

TEST_F(LzhDecodeMemory, AStoppedProcedureLeavesTheErrorToItsOwner) {
  const Bytes stream = VectorStream("text_de_cp1252.txt.hzl");
  const Bytes whole = DecodeBuffer(stream, 37200).Bytes;

  StoppingSink sink;
  sink.limit = 1000;
  Source all{stream};
  EXPECT_FALSE(LzhDecodeWith(37200, all, sink)) << "the sink keeps its own failure";
  EXPECT_EQ(sink.data, Bytes(whole.begin(), whole.begin() + 1000));
  EXPECT_EQ(FaultyMemory::live, 0);

  // Read as the end of the input, the failed reads would make the stream cut short: a stopped
  // source makes it no damage of the stream's, also where the item that meets the failure is
  // found cut short (a source that fails at its first read).
  for (const std::size_t limit : {std::size_t{0}, std::size_t{100}}) {
    SCOPED_TRACE(limit);
    StoppingSource source{{stream}};
    source.limit = limit;
    Sink taken;
    EXPECT_FALSE(LzhDecodeWith(37200, source, taken));
    // The bytes missing from then on end the decode within a top-up or two of its bits.
    EXPECT_LE(source.callsAfterStop, 16u) << "the decode went on";
    ASSERT_LE(taken.data.size(), whole.size());
    EXPECT_TRUE(std::equal(taken.data.begin(), taken.data.end(), whole.begin()));
    Source cut{Bytes(stream.begin(), stream.begin() + static_cast<long>(limit))};
    Sink cutTaken;
    EXPECT_EQ(DamageOf(LzhDecodeWith(37200, cut, cutTaken)), StreamDamage::CutShort)
        << "the same input from a source that does not stop";
    EXPECT_EQ(FaultyMemory::live, 0);
  }

  // A failed release is the decoder's own: it is reported all the same.
  FaultyMemory::failFree = true;
  StoppingSink failing;
  failing.limit = 10;
  Source again{stream};
  ExpectElzh(LzhDecodeWith(37200, again, failing), kTableFreeError);
  EXPECT_EQ(FaultyMemory::live, 0);
}

}  // namespace
}  // namespace expand
