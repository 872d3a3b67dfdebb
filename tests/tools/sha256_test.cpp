// hzl's SHA-256 against the examples of FIPS 180-4 and against the system's sha256sum on random
// bytes of many lengths, given whole and in pieces that straddle the 64-byte blocks.
#include "tools/hzl/sha256.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Hex(const std::string& text) {
  return hzl::Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256, GivesTheStandardsExamples) {
  struct Example {
    std::string message;
    const char* digest;
  };
  const Example examples[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 448 bits: two blocks
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(Hex(e.message), e.digest) << e.message.size() << " bytes";
  }
}

// What sha256sum prints for `bytes`, written to a file first.
std::string SystemSha256(const Bytes& bytes) {
  char path[] = "/tmp/hzl_sha256_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  testing_support::WriteFileBytes(path, bytes);
  std::string out;
  if (FILE* p = popen((std::string("sha256sum < ") + path).c_str(), "r")) {
    char buffer[128];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    EXPECT_EQ(pclose(p), 0);
  }
  std::remove(path);
  return out.substr(0, out.find(' '));
}

TEST(Sha256, AgreesWithSha256sumWholeAndInPieces) {
  std::mt19937 random(20270105);
  // Every length around the padding's edges (55, 56, 63, 64 bytes and their neighbours in the
  // next block), and odd lengths up to a few blocks beyond.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (int i = 0; i < 20; ++i) lengths.push_back(2 * (random() % 50000) + 1);
  for (const std::size_t length : lengths) {
    Bytes bytes(length);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::string whole = hzl::Sha256Hex(bytes.data(), bytes.size());
    ASSERT_EQ(whole, SystemSha256(bytes)) << length << " bytes";
    hzl::Sha256 pieces;
    for (std::size_t at = 0; at < length;) {
      const std::size_t n = std::min<std::size_t>(length - at, random() % 150);
      pieces.Update(bytes.data() + at, n);
      at += n;
    }
    std::string text;
    for (const std::uint8_t b : pieces.Finish()) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", b);
      text += two;
    }
    EXPECT_EQ(text, whole) << length << " bytes in pieces";
  }
}

}  // namespace
