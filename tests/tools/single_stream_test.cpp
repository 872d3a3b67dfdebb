// CheckSingleStream, the check of a file that a reader of one stream only will expand (a bundle's
// packed rows): one sound stream passes; several streams, trailing bytes and damage do not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/packer.h"
#include "tests/support/test_files.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"
#include "tools/hzl/expanding.h"

namespace {

using testing_support::Bytes;

TEST(HzlSingleStream, OnlyOneSoundStreamPasses) {
  const std::string text = "a packed row, a packed row, a packed row";
  const Bytes row = pack::PackFile(Bytes(text.begin(), text.end()), pack::DefaultLevel);
  Bytes two = row;
  two.insert(two.end(), row.begin(), row.end());
  Bytes trailing = row;
  trailing.push_back('\n');
  // Byte 7 is the highest byte of the stated length, stored low byte first. The 40 bytes of text
  // leave it 0, so 0x80 makes the length 0x80000000 + 40 = 2147483688, just past the limit of
  // 2147483647.
  Bytes topBit = row;
  topBit[7] = 0x80;
  // The header still states 40 bytes, but the data runs out before they are all produced.
  Bytes cut = row;
  cut.resize(row.size() - 2);
  const std::pair<Bytes, std::string> cases[] = {
      {row, ""},
      {two, "holds 2 streams one after another; it must be a single one"},
      {trailing, "has 1 byte behind its stream; it must end where its stream does"},
      {topBit, "damaged: the stream states a length of " +
                   std::to_string(0x80000000u + text.size()) +
                   " bytes, more than the format holds (2147483647)"},
      {cut, "damaged: the stream ends before its stated length of " + std::to_string(text.size()) +
                " bytes"},
  };
  const std::string name = ::testing::TempDir() + "single_stream_row.ex_";
  // An empty reason marks the one row that must pass.
  for (const auto& [bytes, reason] : cases) {
    SCOPED_TRACE(reason);
    testing_support::WriteFileBytes(name, bytes);
    hzl::SystemFile file = hzl::SystemFile::OpenToRead(name);
    // CheckSingleStream reports a refusal only by throwing. A bad row that passes reaches the
    // comparison with "" and fails there; a sound row that is refused fails in the handler, whose
    // expected text then has no reason after the name.
    try {
      hzl::CheckSingleStream(file);
      EXPECT_EQ(reason, "") << "passed";
    } catch (const hzl::FileError& e) {
      EXPECT_EQ(e.what(), name + ": " + reason);
    }
  }
}

}  // namespace
