// File expansion on real files: the result, the messages, what is left on disk, and that no file
// stays open and no buffer stays obtained, on every way out. Faults the file system will not give
// on demand come from the platform's fault seam and a failing memory manager.
#include "expand/file_expansion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "expand/block_reader_writer.h"
#include "expand/expansion_state.h"
#include "expand/hzl_format.h"
#include "expand/lzh_error.h"
#include "expand/lzrw1_error.h"
#include "platform/fault_injection.h"
#include "platform/memory.h"
#include "platform/platform.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/faulty_memory.h"
#include "tests/support/literal_stream.h"
#include "tests/support/sha256.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using testing_support::Bytes;
using testing_support::LiteralStream;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

using CountingMemory = testing_support::FaultyMemory;

// The fixed seed and wrapping 32-bit arithmetic give the same bytes on each run, and a shorter
// pattern is a prefix of a longer one: Pattern(10) equals the first ten bytes of Pattern(40000).
Bytes Pattern(std::size_t size) {
  Bytes data(size);
  std::uint32_t x = 12345;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

class FileExpansion : public ::testing::Test {
 protected:
  // The file names are globals that DoExpandFile and ExpandFile work from, so they are set anew
  // for each test; a test that points OutFileName elsewhere does not affect the next one. The
  // reset also starts the call counts at zero, which tests that count calls without a reset of
  // their own depend on.
  void SetUp() override {
    dir_ = folder_.Path();
    in_ = folder_ / "Setup.ex_";
    out_ = folder_ / "Setup.exe";
    InFileName = in_;
    OutFileName = out_;
    platform::faults::Reset();
  }
  // Drops a fault that was injected but not reached, so it cannot strike in a later test.
  void TearDown() override { platform::faults::Reset(); }

  // Runs DoExpandFile, expecting an error of class `className` with `message`, then checks that
  // nothing stays open or obtained.
  void ExpectFailure(const char* className, const std::string& message) {
    // The checks here are EXPECTs, so a wrong or absent error still lets the release checks run.
    // The class name is compared when there is an error to take it from; the message is compared
    // either way.
    const platform::Error e = DoExpandFile();
    EXPECT_TRUE(e) << "no error, expected " << message;
    if (e) {
      EXPECT_STREQ(e.ClassName, className);
    }
    EXPECT_EQ(e.Message, message);
    ExpectAllReleased();
  }
  // Expects no open file at all, so it cannot serve while a test holds a handle of its own.
  // FailureTable therefore makes its own checks against openBefore.
  void ExpectAllReleased() {
    EXPECT_EQ(platform::faults::OpenFiles(), 0) << "a file stays open";
    EXPECT_EQ(CountingMemory::live, 0) << "a buffer or table stays obtained";
    EXPECT_EQ(InHandle, 0);
    EXPECT_EQ(OutHandle, 0);
  }

  testing_support::TempFolder folder_;
  std::string dir_, in_, out_;
  platform::FileHandle held_ = 0;  // a second open of the input, for the locked-input row
  // As a member it exists before SetUp runs and until after TearDown, so CountingMemory::live
  // covers the whole test body.
  testing_support::ScopedFaultyMemory memory_;
};

TEST_F(FileExpansion, ExpandsReferenceFilesExactly) {
  // Text (matches moved as runs, one across the block boundary), incompressible bytes, and long
  // runs that overlap their own output.
  const std::string vectors = testing_support::TestDataDir() + "/vectors/";
  // The size is checked apart from the digest, so a failure tells an output of the wrong length
  // from one with wrong bytes.
  const struct {
    const char* name;
    std::size_t size;
    const char* sha256;
  } cases[] = {
      {"text_de_cp1252.txt.hzl", 37200,
       "f16d1151bc49487b88c34ec3d9fb4c20cf0852a36085ba41f34df16cb3b85cd0"},
      {"text_licenses.txt.hzl", 303076,
       "1021017e9362672c7676616e3b55cd7d4c5b85c7d2c966be8934486bc902fcd4"},
      {"random_64k.bin.hzl", 65536,
       "41bef3bb6bafd03138d784591af18f870eb3466688814033c4a8e626eb432440"},
      {"zeros_1m.bin.hzl", 1048576,
       "30e14955ebf1352266dc2ff8067e68104607e750abb9d3b36582b8af909fcb58"},
  };
  for (const auto& c : cases) {
    // From the second case on the input already exists, and copy_file would report an error
    // without overwrite_existing.
    fs::copy_file(vectors + c.name, in_, fs::copy_options::overwrite_existing);
    ASSERT_EQ(ExpandFile(), 1) << c.name;
    ExpectAllReleased();
    const Bytes out = ReadFileBytes(out_);
    EXPECT_EQ(out.size(), c.size) << c.name;
    EXPECT_EQ(testing_support::Sha256Hex(out), c.sha256) << c.name;
  }
}

TEST_F(FileExpansion, OutputSizesAtTheBlockBoundary) {
  // Output size -> WriteFile calls: blocks of 32,768 while the output grows, then the final flush.
  const struct {
    // The call count is the size divided by 32,768, rounded up, but at least 1. A full block stays
    // in the buffer until one more byte arrives: 32,768 bytes go out in the final flush alone,
    // 32,769 as one block and a flush of 1 byte, and size 0 still makes one call.
    std::size_t size;
    int writes;
  } cases[] = {{0, 1}, {1, 1}, {32768, 1}, {32769, 2}, {65536, 2}, {65537, 3}};
  for (const auto& c : cases) {
    const Bytes data = Pattern(c.size);
    WriteFileBytes(in_, MakeCompressedFile(static_cast<std::int32_t>(c.size), LiteralStream(data)));
    // Restarts the counts so that the number of writes below belongs to this size alone.
    platform::faults::Reset();
    ASSERT_FALSE(DoExpandFile()) << c.size;
    EXPECT_EQ(platform::faults::Calls(Call::WriteFile), c.writes) << c.size;
    EXPECT_EQ(ReadFileBytes(out_), data) << c.size;
    ExpectAllReleased();
  }
}

TEST_F(FileExpansion, LengthBelowOneGivesEmptyOutputWithoutReadingTheStream) {
  for (std::int32_t length : {0, -1, INT32_MIN}) {
    // The 100 filler bytes stand where the stream would be. Fetching them would take a third
    // ReadFile call, which the count below would show.
    WriteFileBytes(in_, MakeCompressedFile(length, Bytes(100, 0xAB)));
    WriteFileBytes(out_, Bytes(10, 1));  // an existing output is emptied
    platform::faults::Reset();
    EXPECT_EQ(ExpandFile(), 1) << length;
    EXPECT_EQ(platform::faults::Calls(Call::ReadFile), 2) << "only the two header reads";
    EXPECT_TRUE(ReadFileBytes(out_).empty()) << length;
    ExpectAllReleased();
  }
}

TEST_F(FileExpansion, StreamBodyOfExactlyOneBlockThenTheEnd) {
  // A whole stream of 32,768 bytes fills the first block; the read-ahead behind its last byte
  // reads 0 bytes and is no error.
  // The stream grows with its input: the shortest prefix of the pattern that needs 32,768 bytes.
  const Bytes pattern = Pattern(40000);
  // Binary search for the shortest prefix whose stream reaches 32,768 bytes. Prefixes shorter than
  // low are known to be too small, and high stays a candidate. The first probe is at 20,000; the
  // search ends when both meet.
  std::size_t low = 0, high = pattern.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (LiteralStream(Bytes(pattern.begin(), pattern.begin() + static_cast<long>(mid))).size() <
        32768) {
      // A prefix that is too small is ruled out, hence the + 1; without it the loop would not end
      // once high is low + 1.
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const Bytes data(pattern.begin(), pattern.begin() + static_cast<long>(low));
  const Bytes stream = LiteralStream(data);
  // The search guarantees a stream of at least this size, not exactly this one: a literal's code
  // can be longer than 8 bits, so one more input byte may add two stream bytes and step over the
  // boundary. The read count below means something only for an exact fit.
  ASSERT_EQ(stream.size(), 32768u);
  WriteFileBytes(in_, MakeCompressedFile(static_cast<std::int32_t>(data.size()), stream));
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(out_), data);
  EXPECT_EQ(platform::faults::Calls(Call::ReadFile), 4) << "two header reads, the block, the end";
  ExpectAllReleased();
}

TEST_F(FileExpansion, CutShortFailsAndBytesBehindTheStreamAreIgnored) {
  const Bytes data = Pattern(5000);
  const Bytes stream = LiteralStream(data);
  // The header still promises 5000 bytes while half of the stream is gone, so decoding starts,
  // with the output already created, and then runs out of input.
  Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
  WriteFileBytes(in_, MakeCompressedFile(5000, cut));
  EXPECT_EQ(ExpandFile(), -1);
  EXPECT_FALSE(fs::exists(out_)) << "the started output is deleted";
  ExpectAllReleased();

  // Decoding ends when the 5000 bytes of the header's length are written, so the 1000 bytes that
  // follow have no effect on the result.
  Bytes padded = MakeCompressedFile(5000, stream);
  padded.insert(padded.end(), 1000, 0xEE);
  WriteFileBytes(in_, padded);
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(out_), data);
  ExpectAllReleased();
}

TEST_F(FileExpansion, FailureTable) {
  // The call numbers in the rows follow from this input. Reads 1 and 2 fetch the signature and the
  // length, and reads 3 and 4 are the first two blocks of the stream. The 70,000 output bytes go
  // out as 32,768, 32,768 and 4,464, so write 3 is the final flush. Allocations 1 and 2 are the
  // buffers, and the third is the decoder's first table.
  const Bytes good = MakeCompressedFile(70000, LiteralStream(Pattern(70000)));
  struct Row {
    const char* name;
    Bytes input;  // empty with missingInput: no input file
    bool missingInput;
    // Runs after the counters are cleared, and a second time before the ExpandFile call, so it
    // must be repeatable.
    std::function<void()> arrange;  // the fault
    const char* className;
    std::string message;
    // False for failures that come before the output is opened: no buffer, or no input. From the
    // signature read on, the old output has already been replaced. The last row shows a late
    // failure: a literal of 1 byte and a match of 4 make 5, one more than the length of 4.
    bool outputDeleted;  // else an existing output keeps its content
  } rows[] = {
      {"no memory for the first buffer", good, false, [] { CountingMemory::failGetAt = 1; },
       "ELzrw1Exception", kNoBufferMemory, false},
      {"no memory for the second buffer", good, false, [] { CountingMemory::failGetAt = 2; },
       "ELzrw1Exception", kNoBufferMemory, false},
      {"missing input", {}, true, [] {}, "ELzrw1Exception", InputNotFoundMessage(in_), false},
      {"input locked by another open", good, false,
       [this] {
         // Holding the input open makes the expansion's own open fail, which is reported with the
         // same message as a missing input.
         held_ = testing_support::OpenForReading(in_);
         ASSERT_GT(held_, 0);
       },
       "ELzrw1Exception", InputNotFoundMessage(in_), false},
      {"short signature", Bytes{'!', 'H'}, false, [] {}, "ELzrw1Exception", ReadingFromMessage(in_),
       true},
      {"signature read fails", good, false, [] { platform::faults::Inject(Call::ReadFile, 1); },
       "ELzrw1Exception", ReadingFromMessage(in_), true},
      {"not a compressed file", Bytes{'M', 'Z', 0, 0, 1, 2, 3, 4, 5}, false, [] {},
       "ELzrw1Exception", NotCompressedMessage(in_), true},
      {"signature but a short length", Bytes{'!', 'H', 'Z', 'L', 1, 0}, false, [] {},
       "ELzrw1Exception", ReadingFromMessage(in_), true},
      {"signature alone", Bytes{'!', 'H', 'Z', 'L'}, false, [] {}, "ELzrw1Exception",
       ReadingFromMessage(in_), true},
      {"length read fails", good, false, [] { platform::faults::Inject(Call::ReadFile, 2); },
       "ELzrw1Exception", ReadingFromMessage(in_), true},
      {"read fails while decoding", good, false,
       [] { platform::faults::Inject(Call::ReadFile, 4); }, "ELzrw1Exception",
       ReadErrorMessage(in_), true},
      {"write fails", good, false, [] { platform::faults::Inject(Call::WriteFile, 1); },
       "ELzrw1Exception", WritingToMessage(out_), true},
      {"write stops short (a full disk)", good, false,
       [] { platform::faults::Inject(Call::WriteFile, 2, 1000); }, "ELzrw1Exception",
       WritingToMessage(out_), true},
      {"final flush stops short", good, false,
       [] { platform::faults::Inject(Call::WriteFile, 3, 0); }, "ELzrw1Exception",
       WritingToMessage(out_), true},
      {"no memory for the decoder's tables", good, false, [] { CountingMemory::failGetAt = 3; },
       "ElzhException", kNoTableMemory, true},
      {"the decoder's tables cannot be released", good, false,
       [] { CountingMemory::failFree = true; }, "ElzhException", kTableFreeError, true},
      {"the flush to disk fails", good, false,
       [] { platform::faults::Inject(Call::FlushFileBuffers, 1); }, "ELzrw1Exception",
       WritingToMessage(out_), true},
      {"closing the output fails", good, false,
       [] { platform::faults::Inject(Call::CloseHandle, 2); }, "ELzrw1Exception",
       WritingToMessage(out_), true},
      {"a read in the stream comes back empty once", good, false,
       [] { platform::faults::Inject(Call::ReadFile, 4, 0); }, "ElzhStreamDamaged", kStreamCutShort,
       true},
      {"the stream is cut short",
       MakeCompressedFile(70000, Bytes(good.begin() + HeaderSize, good.end() - 1)), false, [] {},
       "ElzhStreamDamaged", kStreamCutShort, true},
      {"the last match runs past the length",
       MakeCompressedFile(4, testing_support::BitsToBytes("110001100 10001101 000 000000")), false,
       [] {}, "ElzhStreamDamaged", kMatchPastEnd, true},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(in_);
    if (!row.missingInput) WriteFileBytes(in_, row.input);
    // Known old content tells an output that was left alone from one that was emptied or
    // rewritten.
    const Bytes before = {'o', 'l', 'd'};
    WriteFileBytes(out_, before);
    // Faults and counts are cleared before arrange, since clearing them afterwards would remove
    // the fault just set.
    CountingMemory::ClearFaults();
    platform::faults::Reset();
    // The handle closed at the end of an earlier row keeps its old value here; left in place, it
    // would be counted as open and closed again.
    held_ = 0;
    row.arrange();
    // The row's own handle is among the open files, so the expansion must bring the count back to
    // this number, not to zero.
    const int openBefore = held_ > 0 ? 1 : 0;
    const platform::Error e = DoExpandFile();
    EXPECT_TRUE(e) << "no error";
    if (e) {
      EXPECT_STREQ(e.ClassName, row.className);
    }
    EXPECT_EQ(e.Message, row.message);
    EXPECT_EQ(platform::faults::OpenFiles(), openBefore) << "a file stays open";
    EXPECT_EQ(CountingMemory::live, 0) << "a buffer or table stays obtained";
    // Closed before the next row removes and rewrites the input.
    if (held_ > 0) platform::CloseHandle(held_);
    if (row.outputDeleted) {
      EXPECT_FALSE(fs::exists(out_)) << "the started output must be deleted";
    } else {
      EXPECT_EQ(ReadFileBytes(out_), before) << "the existing output must stay as it was";
    }
    EXPECT_FALSE(OutputIncomplete) << "no unfinished output is left";
    // ExpandFile turns the same failure into -1 and may be called again at once.
    if (!row.missingInput && held_ == 0) {
      // failGetAt counts from gets, and the injected calls count from the last reset, so both
      // start over to make the same fault strike at the same place again.
      CountingMemory::gets = 0;
      platform::faults::Reset();
      row.arrange();
      EXPECT_EQ(ExpandFile(), -1);
      // The memory faults are set apart from the platform's, whose reset does not clear them; the
      // good expansion after the loop needs both gone.
      CountingMemory::failGetAt = 0;
      CountingMemory::failFree = false;
    }
  }
  // After all those failures a good file still expands.
  platform::faults::Reset();
  WriteFileBytes(in_, good);
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_EQ(ReadFileBytes(out_).size(), 70000u);
  ExpectAllReleased();
}

TEST_F(FileExpansion, AnUnfinishedOutputThatCannotBeDeletedIsMarked) {
  // The wrong signature is found after the output has been created, so there is a started file to
  // delete, and that deletion is the one made to fail.
  WriteFileBytes(in_, Bytes{'M', 'Z', 0, 0, 1, 2, 3, 4, 5});
  platform::faults::Inject(Call::DeleteFile, 1);
  EXPECT_EQ(ExpandFile(), -1);
  EXPECT_TRUE(fs::exists(out_)) << "the deletion was made to fail";
  EXPECT_TRUE(OutputIncomplete);
  ExpectAllReleased();

  platform::faults::Reset();
  // The leftover from the failed run is still on disk, so this run also shows that it can be
  // replaced.
  WriteFileBytes(in_, MakeCompressedFile(10, LiteralStream(Pattern(10))));
  EXPECT_EQ(ExpandFile(), 1);
  EXPECT_FALSE(OutputIncomplete) << "cleared by a complete output";
}

TEST_F(FileExpansion, AFailedWriteEndsTheReadingOfTheInput) {
  // Three output blocks and three input blocks; the write of the first output block fails.
  WriteFileBytes(in_, MakeCompressedFile(70000, LiteralStream(Pattern(70000))));
  ASSERT_EQ(ExpandFile(), 1);
  const int wholeReads = platform::faults::Calls(Call::ReadFile);
  platform::faults::Reset();
  platform::faults::Inject(Call::WriteFile, 1);
  ExpectFailure("ELzrw1Exception", WritingToMessage(out_));
  // At least two reads fewer than the whole run, so saving just the last read would not pass.
  EXPECT_LT(platform::faults::Calls(Call::ReadFile), wholeReads - 1)
      << "the input was read on after the failed write";
  // Rules out the final flush too, which would be a second write.
  EXPECT_EQ(platform::faults::Calls(Call::WriteFile), 1) << "written on after the failure";
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(FileExpansion, OutputThatCannotBeCreated) {
  WriteFileBytes(in_, MakeCompressedFile(10, LiteralStream(Pattern(10))));
  // The folder does not exist, so creating the file fails with the input already open;
  // ExpectFailure checks that the input is closed again.
  OutFileName = dir_ + "/missing-folder/Setup.exe";
  ExpectFailure("ELzrw1Exception", OutputNotOpenedMessage(OutFileName));
  EXPECT_FALSE(fs::exists(OutFileName));

  // A read-only existing output cannot be replaced and keeps its content.
  OutFileName = out_;
  WriteFileBytes(out_, Bytes{'o', 'l', 'd'});
  fs::permissions(out_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectFailure("ELzrw1Exception", OutputNotOpenedMessage(out_));
  EXPECT_EQ(ReadFileBytes(out_), (Bytes{'o', 'l', 'd'}));
}

TEST_F(FileExpansion, OutputNamingTheInputFailsAndLeavesTheInput) {
  const Bytes input = MakeCompressedFile(1000, LiteralStream(Pattern(1000)));
  WriteFileBytes(in_, input);
  // Creating the output would empty the input, and deleting a started output would remove it. The
  // unchanged bytes below show that neither happens on this path.
  OutFileName = in_;
  ExpectFailure("ELzrw1Exception", OutputNotOpenedMessage(in_));
  EXPECT_EQ(ReadFileBytes(in_), input);
  EXPECT_EQ(ExpandFile(), -1);
}

TEST_F(FileExpansion, ReadBlockWithCountTwoAndOneByteLeft) {
  // Ten bytes more than a block, so the second refill is a short one.
  const Bytes data = Pattern(IOBlockSize + 10);
  WriteFileBytes(in_, data);
  InHandle = testing_support::OpenForReading(in_);
  ASSERT_GT(InHandle, 0);
  Bytes in(IOBufferSize), out(IOBufferSize);
  InBuf = in.data();
  OutBuf = out.data();
  // InPos counts from 1 and names the next unread byte; with InFill 0 the buffer is empty and the
  // first request has to read.
  InPos = 1;
  InFill = 0;
  std::uint8_t got[2] = {};
  std::uint16_t done = 0;
  ReadBlock(got, 1, done);  // the first request reads a whole block
  EXPECT_EQ(InFill, IOBlockSize);
  // Position IOBlockSize is the last byte of the full buffer, so a request for 2 bytes finds 1 and
  // must refill without losing it.
  InPos = static_cast<std::uint16_t>(IOBlockSize);  // one unread byte left
  ReadBlock(got, 2, done);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(got[0], data[IOBlockSize - 1]);
  EXPECT_EQ(got[1], data[IOBlockSize]);
  // The unread byte is kept at the front and the file's last 10 bytes follow it, which makes 11.
  // Handing out positions 1 and 2 leaves InPos at 3.
  EXPECT_EQ(InFill, 1 + 10);
  EXPECT_EQ(InPos, 3);
  // The test opened this file and owns both buffers, so it cleans up itself: the globals must not
  // keep a closed handle or point into vectors that end with this scope.
  platform::CloseHandle(InHandle);
  InHandle = 0;
  InBuf = OutBuf = nullptr;
}

}  // namespace
}  // namespace expand
