// Reference streams made by an independent encoder: the decoder must reproduce every one exactly.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "tests/support/sha256.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

using testing_support::Bytes;

// One manifest row. The digest is compared as text, so its letter case must match what Sha256Hex
// returns.
struct Vector {
  std::string file;
  std::int64_t length;
  std::string sha256;
};

// A manifest that can't be opened gives an empty list, not an error, since the first getline
// fails; the caller's count check catches that. A blank line makes stoll throw, because its length
// field is empty.
std::vector<Vector> ReadManifest() {
  std::ifstream in(testing_support::TestDataDir() + "/vectors/MANIFEST.tsv");
  std::vector<Vector> vectors;
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream row(line);
    Vector v;
    std::string length;
    std::getline(row, v.file, '\t');
    std::getline(row, length, '\t');
    std::getline(row, v.sha256, '\t');
    v.length = std::stoll(length);
    vectors.push_back(v);
  }
  return vectors;
}

TEST(LzhVectors, EveryReferenceStreamDecodesExactly) {
  const std::vector<Vector> vectors = ReadManifest();
  // Without this count an empty manifest would let the loop pass having decoded nothing. Adding or
  // removing a manifest row means changing the number.
  ASSERT_EQ(vectors.size(), 7u);
  for (const Vector& v : vectors) {
    const Bytes file =
        testing_support::ReadFileBytes(testing_support::TestDataDir() + "/vectors/" + v.file);
    const std::optional<CompressedFile> parts = ParseCompressedFile(file);
    // Must stay fatal: the lines below dereference the optional.
    ASSERT_TRUE(parts) << v.file << " is no compressed file";
    ASSERT_EQ(parts->Length, v.length) << v.file;

    const DecodedBuffer out = DecodeBuffer(parts->Stream, parts->Length);
    EXPECT_EQ(static_cast<std::int64_t>(out.Bytes.size()), v.length) << v.file;
    EXPECT_EQ(testing_support::Sha256Hex(out.Bytes), v.sha256) << v.file;
    // The stream is read to its end and at most one byte beyond it.
    const std::size_t body = parts->Stream.size();
    // With a 100-byte body, 100 or 101 reads pass. An empty output must be finished before any
    // input is asked for.
    if (v.length > 0) {
      EXPECT_GE(out.Reads, body) << v.file;
      EXPECT_LE(out.Reads, body + 1) << v.file;
    } else {
      EXPECT_EQ(out.Reads, 0u) << v.file;
    }
  }
}

}  // namespace
}  // namespace expand
