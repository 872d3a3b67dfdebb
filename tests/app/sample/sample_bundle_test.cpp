// The sample bundle: the script's shape, the texts' code page and line ends, the icon's images,
// and compressed rows that expand to the programs and sources they were packed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "expand/hzl_format.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::Bytes;
using testing_support::ReadFileBytes;

// These tests read the sample's files as raw bytes and check their layout directly, without the
// product's own readers, except for the compressed rows, which go through the real expansion code.
// SplitCrLf and Little turn bytes into lines and numbers for them. BundleTable ties the parts
// together: the script must list its rows in table order, and the build's manifest must name a
// source for each compressed one. The expansion takes its file names from globals, so that test
// sets both before each call.
const std::string kSample = PREINSTALLER_SAMPLE_DIR;

// Keeps empty lines and whatever follows the last CRLF: "a\r\nb" gives "a" and "b", while "a\r\n"
// gives "a" and an empty string. A non-empty last element therefore means that the text does not
// end in a line break.
std::vector<std::string> SplitCrLf(const Bytes& bytes) {
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// Reads `size` bytes, at most four, from the highest down, so the bytes 20 01 (hex) give 0x0120,
// which is 288. The caller makes sure that they lie inside `b`.
std::uint32_t Little(const Bytes& b, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + static_cast<std::size_t>(i)];
  return value;
}

TEST(SampleBundle, SetupListShape) {
  const Bytes bytes = ReadFileBytes(kSample + "/Setup.lst");
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; }));
  const std::vector<std::string> lines = SplitCrLf(bytes);
  ASSERT_EQ(lines.size(), 26u) << "26 lines, none after the last";
  EXPECT_FALSE(lines.back().empty());
  for (const std::string& line : lines) {
    // Complete pairs were removed by the split, so any CR or LF left inside a line stood alone.
    EXPECT_EQ(line.find('\n'), std::string::npos) << "a bare LF";
    EXPECT_EQ(line.find('\r'), std::string::npos) << "a bare CR";
  }

  std::vector<std::string> sections;
  // Both run parallel to `sections`: index i holds the entries of section i, in file order. A key
  // line goes to the section opened last, so a header has to come before it.
  std::vector<std::vector<std::string>> keys, values;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      sections.push_back(line);
      keys.emplace_back();
      values.emplace_back();
      continue;
    }
    const auto equals = line.find('=');
    ASSERT_NE(equals, std::string::npos) << line;
    keys.back().push_back(line.substr(0, equals));
    values.back().push_back(line.substr(equals + 1));
  }
  // Fatal on a mismatch, since the checks below index sections 0 to 4.
  ASSERT_EQ(sections, (std::vector<std::string>{"[General]", "[StartMenu]", "[programfiles]",
                                                "[Group]", "[Items]"}));
  EXPECT_EQ(keys[0], (std::vector<std::string>{"Name", "defaultPath", "MobileOption"}));
  EXPECT_EQ(values[0][2], "1");
  EXPECT_EQ(keys[1], std::vector<std::string>{"Folder"});
  EXPECT_EQ(keys[3], std::vector<std::string>{"Name"});
  EXPECT_EQ(keys[4],
            (std::vector<std::string>{"Zandro.exe", "ReadMe.txt", "Terms.txt", "Uninstal.exe"}));
  // Every row but the second stage and its script, by the table's names and in its order.
  std::vector<std::string> programFiles;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    const std::string name = row.FileName;
    if (name != "Setup.ex_" && name != "Setup.lst") programFiles.push_back(name);
  }
  EXPECT_EQ(values[2], programFiles);
  // The keys must count up from 1 without gaps, in the same order as the files.
  for (std::size_t i = 0; i < keys[2].size(); ++i) EXPECT_EQ(keys[2][i], std::to_string(i + 1));
}

TEST(SampleBundle, GermanTextsInCodePage1252WithCrLf) {
  for (const char* name : {"ReadMe.txt", "Terms.txt"}) {
    SCOPED_TRACE(name);
    const Bytes text = ReadFileBytes(kSample + "/" + name);
    ASSERT_GT(text.size(), 500u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Each half of a pair is judged by its neighbour, with the file's first and last byte
      // counted as having none: in "a\n" the LF at index 1 is reported, in "a\r\n" nothing is.
      const bool bareLf = text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
      const bool bareCr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
      EXPECT_FALSE(bareLf || bareCr) << "at " << i;
    }
    // 1252 umlauts (0xE4 and the like), not UTF-8 (which would need 0xC3 lead bytes).
    EXPECT_NE(
        std::count(text.begin(), text.end(), 0xE4) + std::count(text.begin(), text.end(), 0xFC), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), 0xC3), 0);
  }
}

TEST(SampleBundle, ShortcutIconHasTwo32x32Images) {
  const Bytes ico = ReadFileBytes(kSample + "/Shortcut.ico");
  ASSERT_GE(ico.size(), 6u + 32u);
  EXPECT_EQ(Little(ico, 0, 2), 0u);
  EXPECT_EQ(Little(ico, 2, 2), 1u) << "an icon";
  ASSERT_EQ(Little(ico, 4, 2), 2u) << "two images";
  std::vector<std::uint32_t> bits;
  // The first image must start right behind the 6-byte header and two 16-byte entries, at offset
  // 38. After each image `end` moves to that image's end, which rules out gaps and overlaps.
  std::uint32_t end = 6 + 2 * 16;
  for (std::size_t entry = 6; entry < 6 + 2 * 16; entry += 16) {
    EXPECT_EQ(ico[entry], 32);
    EXPECT_EQ(ico[entry + 1], 32);
    const std::uint32_t size = Little(ico, entry + 8, 4), offset = Little(ico, entry + 12, 4);
    EXPECT_EQ(offset, end) << "images follow one another";
    // Has to hold before the image's header is read from the same offset below.
    ASSERT_LE(offset + size, ico.size());
    // The image's own header agrees with the entry: 32 wide, 64 high (image and mask).
    EXPECT_EQ(Little(ico, offset, 4), 40u);
    EXPECT_EQ(Little(ico, offset + 4, 4), 32u);
    EXPECT_EQ(Little(ico, offset + 8, 4), 64u);
    EXPECT_EQ(Little(ico, offset + 14, 2), Little(ico, entry + 6, 2));
    const std::uint32_t bpp = Little(ico, offset + 14, 2);
    // Only the 8-bit image carries a colour table, 256 entries of 4 bytes.
    const std::uint32_t palette = bpp == 8 ? 256 * 4 : 0;
    // Header, palette, pixels and a one-bit mask of 4 bytes per row: 40 + 1024 + 1024 + 128 = 2216
    // bytes at 8 bits, and 40 + 0 + 4096 + 128 = 4264 at 32 bits.
    EXPECT_EQ(size, 40 + palette + 32 * 32 * bpp / 8 + 32 * 4);
    bits.push_back(bpp);
    end = offset + size;
  }
  // No bytes may follow the last image; with the two sizes above the file has 38 + 2216 + 4264 =
  // 6518 bytes.
  EXPECT_EQ(end, ico.size());
  EXPECT_EQ(bits, (std::vector<std::uint32_t>{8, 32}));
}

TEST(SampleBundle, CompressedRowsExpandToTheirSources) {
  const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  const testing_support::TempFolder dir;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    SCOPED_TRACE(row.FileName);
    const auto built = manifest.find(row.FileName);
    ASSERT_NE(built, manifest.end());
    if (row.Form == bundle::RowForm::Plain) {
      EXPECT_EQ(built->second.given, "plain");
      continue;
    }
    ASSERT_EQ(built->second.given, "unpacked")
        << "the sample's compressed rows are packed by the build";
    const Bytes packed = ReadFileBytes(built->second.file);
    const Bytes source = ReadFileBytes(built->second.packedFrom);
    const auto parts = expand::ParseCompressedFile(packed);
    ASSERT_TRUE(parts) << "no compressed file";
    // The length recorded in the packed file is checked before expanding, apart from the content
    // comparison at the end.
    EXPECT_EQ(static_cast<std::size_t>(parts->Length), source.size());
    EXPECT_LT(packed.size(), source.size());
    expand::InFileName = built->second.file;
    // Every row expands to this same name, so its result has to be compared before the next row is
    // expanded.
    expand::OutFileName = dir / "expanded";
    ASSERT_EQ(expand::ExpandFile(), 1);
    EXPECT_TRUE(ReadFileBytes(dir / "expanded") == source)
        << "differs from " << built->second.packedFrom;
  }
}

}  // namespace
