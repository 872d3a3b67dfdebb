// The resources appended behind an executable: the directory read back as written, every damaged
// trailer or directory taken for none, and, in this test program, which carries appended
// resources of its own, the POSIX backend finding them in place in its own file.
#include "platform/posix/appended_resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "tests/platform/mapping.h"
#include "tests/support/test_files.h"

namespace {

using platform::appended::Append;
using platform::appended::ReadDirectory;
using testing_support::Bytes;

// Byte i is i * 7 + 1 cut to eight bits. As 7 is odd, 256 values pass before one repeats (byte 0
// is 1, byte 37 is 260 - 256 = 4), so an image moved by a few bytes does not compare equal.
Bytes ImageOf(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return image;
}

TEST(AppendedDirectory, ReadsBackWhatWasWrittenBehindTheImage) {
  const Bytes image = ImageOf(1001);
  Bytes file = image;
  Append(file, {{"file", "Test1", {1, 2, 3}}, {"FILE", "test10", {}}, {"DATA", "X", Bytes(40, 9)}});
  ASSERT_TRUE(std::equal(image.begin(), image.end(), file.begin())) << "the image is untouched";
  EXPECT_EQ(platform::appended::ImageSize(file.data(), file.size()), image.size());

  // The begin and end of an entry point into the buffer of file, so file may not grow or go away
  // while entries is in use.
  const auto entries = ReadDirectory(file.data(), file.size());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_STREQ(entries[0].type, "FILE");
  EXPECT_STREQ(entries[0].name, "TEST1") << "stored upper case";
  EXPECT_EQ(Bytes(entries[0].begin, entries[0].end), (Bytes{1, 2, 3}));
  EXPECT_STREQ(entries[1].name, "TEST10");
  EXPECT_EQ(entries[1].begin, entries[1].end);
  EXPECT_EQ(Bytes(entries[2].begin, entries[2].end), Bytes(40, 9));
  for (const auto& e : entries) {
    // Counted from the start of the file, not as an address: a mapping starts on a page, so the
    // offset decides the alignment there, while the vector's buffer may start elsewhere.
    EXPECT_EQ((e.begin - file.data()) % platform::appended::DataAlignment, 0) << e.name;
  }
}

TEST(AppendedDirectory, NoneWithoutATrailer) {
  const Bytes image = ImageOf(500);
  EXPECT_FALSE(platform::appended::HasTrailer(image.data(), image.size()));
  EXPECT_TRUE(ReadDirectory(image.data(), image.size()).empty());
  EXPECT_EQ(platform::appended::ImageSize(image.data(), image.size()), image.size());
  // Length 0 leaves no room for a trailer, so the length has to be tested before stepping back
  // from the end.
  EXPECT_TRUE(ReadDirectory(image.data(), 0).empty());
}

TEST(AppendedDirectory, RefusesNamesThatDoNotFitTheirField) {
  Bytes file = ImageOf(10);
  EXPECT_THROW(Append(file, {{"FILE", "", {}}}), std::invalid_argument);
  // The name field has 16 bytes and needs one for the zero byte: 15 characters fit, 16 do not.
  EXPECT_THROW(Append(file, {{"FILE", std::string(16, 'A'), {}}}), std::invalid_argument);
  EXPECT_NO_THROW(Append(file, {{"FILE", std::string(15, 'A'), {}}}));
}

// Where the fields of a file written by Append lie, counted from its end.
constexpr std::size_t Trailer = platform::appended::TrailerSize;
// The trailer starts at size - Trailer, with the count at 8, the reserved field at 12, the
// directory's offset at 16 and the image size at 24. The entries stand right before it; in an
// entry the type is at 0, the name at 16, the data's offset at 32 and its size at 40.
constexpr std::size_t Entry = platform::appended::EntrySize;

// Lowest byte first, whatever the machine's own order: 0x0102 is stored as 02 01 and six zeros.
void Put64(Bytes& file, std::size_t at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(AppendedDirectory, ADamagedTrailerOrDirectoryGivesNoEntries) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const std::size_t count = 2;
  const Case cases[] = {
      {"count larger than the directory", [](Bytes& f) { f[f.size() - Trailer + 8] = 3; }},
      {"count smaller than the directory", [](Bytes& f) { f[f.size() - Trailer + 8] = 1; }},
      {"reserved field set", [](Bytes& f) { f[f.size() - Trailer + 12] = 1; }},
      {"directory past the trailer", [](Bytes& f) { Put64(f, f.size() - Trailer + 16, f.size()); }},
      {"image size past the directory",
       [](Bytes& f) { Put64(f, f.size() - Trailer + 24, f.size()); }},
      {"huge count", [](Bytes& f) { f[f.size() - Trailer + 11] = 0x80; }},
      {"data beyond the directory",
       [](Bytes& f) { Put64(f, f.size() - Trailer - Entry + 40, 1 << 20); }},
      {"data before the image's end",
       [](Bytes& f) { Put64(f, f.size() - Trailer - Entry + 32, 0); }},
      {"offset wrapping round",
       [](Bytes& f) { Put64(f, f.size() - Trailer - Entry + 32, ~std::uint64_t{0} - 4); }},
      {"name without its zero byte",
       [](Bytes& f) { std::memset(&f[f.size() - Trailer - Entry + 16], 'A', 16); }},
      {"empty type", [](Bytes& f) { f[f.size() - Trailer - count * Entry] = 0; }},
  };
  for (const Case& c : cases) {
    // A fresh file for each case, seen to be readable first, so an empty result comes from this
    // one damage. In the wrapping case the offset 2^64 - 5 plus the 50 bytes of TEST2 gives 45, an
    // end that looks valid unless the overflow is noticed.
    Bytes file = ImageOf(300);
    Append(file, {{"FILE", "TEST1", Bytes(100, 1)}, {"FILE", "TEST2", Bytes(50, 2)}});
    ASSERT_EQ(ReadDirectory(file.data(), file.size()).size(), count);
    c.damage(file);
    // One bad entry discards the whole directory: where only TEST2 is damaged, the good TEST1 is
    // not returned either.
    EXPECT_TRUE(ReadDirectory(file.data(), file.size()).empty()) << c.what;
  }
}

// This program's own appended resources (tests/platform/CMakeLists.txt appends them).
TEST(AppendedResources, FoundInTheOwnFileInAnyCaseAndUsedInPlace) {
  const Bytes expected = testing_support::ReadFileBytes(testing_support::TestDataDir() +
                                                        "/vectors/text_de_cp1252.txt.hzl");
  const platform::ResourceHandle upper = platform::FindResource("TEST1", "FILE");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(platform::FindResource("test1", "file"), upper);
  ASSERT_EQ(platform::SizeofResource(upper), expected.size());
  const void* data = platform::LockResource(platform::LoadResource(upper));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
  EXPECT_EQ(platform::LockResource(platform::LoadResource(upper)), data) << "never a copy";
  const testing_support::Mapping mapping = testing_support::MappingOf(data);
  EXPECT_EQ(mapping.file, platform::GetModuleFileName());
  EXPECT_EQ(mapping.permissions.substr(0, 2), "r-") << "mapped read-only";

  // A resource without data is still found: its handle is not null and its size is 0, unlike a
  // missing one.
  const platform::ResourceHandle empty = platform::FindResource("Empty", "data");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(platform::SizeofResource(empty), 0u);
  EXPECT_EQ(platform::FindResource("TEST2", "FILE"), nullptr);
  EXPECT_EQ(platform::FindResource("TEST1", "DATA"), nullptr);
}

}  // namespace
