// The Windows container on a hand-made stub (make_pe_fixture.py): which stubs it takes, which it
// refuses and why, what Read accepts behind an image, and the limits Write checks before it reads
// a row. What the writer makes is judged by pefile and 7-Zip (windows_judge.py), not here.
#include "bundle/containers/windows_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/containers/memory_rows.h"
#include "bundle/containers/pe_image.h"
#include "bundle/digest/crc32c.h"
#include "bundle/digest/digest_table.h"

namespace {

using bundle::BundleError;
using bundle::Bytes;
namespace container = bundle::windows_container;

// Reads the file anew on each call, so a case can damage its copy freely. If the file cannot be
// opened, the failure names its path and the result is empty.
Bytes Fixture() {
  std::ifstream in(PE_STUB_FIXTURE, std::ios::binary);
  EXPECT_TRUE(in) << PE_STUB_FIXTURE;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Where the fixture holds what the cases change (make_pe_fixture.py lays it out).
constexpr std::size_t CoffCharacteristics = 0x56;  // the image's flags
constexpr std::size_t PointerToSymbolTable = 0x4C;
constexpr std::size_t SizeOfImage = 0x90;
constexpr std::size_t CertificateEntry = 0xD8;         // data directory 4: offset, size
constexpr std::size_t RelocSection = 0x188;            // .reloc's section header
constexpr std::size_t RelocFlags = RelocSection + 36;  // its Characteristics
constexpr std::size_t Tree = 0x400;                    // .rsrc's raw data
constexpr std::size_t RelocBlock = 0x600;              // .reloc's raw data: the block's page
// In a resource directory entry this bit marks the offset as leading to a subdirectory and not to
// a data entry. On its own it leads to offset 0, the root.
constexpr std::uint32_t HighBit = 0x80000000;

// Lowest byte first: 0x2130 is stored as 30 21 00 00. The index is not checked, so the field has
// to lie inside the buffer.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Rows held in memory; counts the reads.
using bundle::MemoryRows;

// Passes no branding. A BundleError from Write reaches the caller, where Refusal turns it into
// text.
Bytes Written(const Bytes& stub, MemoryRows& rows) {
  Bytes out;
  container::Write(stub, rows,
                   [&](const std::uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); });
  return out;
}

Bytes SampleInstaller() {
  MemoryRows rows;
  rows.Add("Test1", Bytes{1, 2, 3});
  rows.Add("Test2", Bytes(1000, 7));
  return Written(Fixture(), rows);
}

// Only BundleError becomes text; another exception fails the test. The text for a call that went
// through cannot be mistaken for a refusal.
std::string Refusal(const std::function<void()>& call) {
  try {
    call();
  } catch (const BundleError& e) {
    return e.what();
  }
  return "(taken)";
}

TEST(WindowsStub, TheHandMadeStubIsTakenAndItsChecksumIsPefiles) {
  const Bytes stub = Fixture();
  ASSERT_TRUE(container::Claims(stub.data(), stub.size()));
  EXPECT_NO_THROW(container::CheckStub(stub));
  // The fixture's stored checksum is pefile's generate_checksum(), not ours.
  const bundle::pe::Image image = bundle::pe::ReadImage(bundle::ByteView(stub.data(), stub.size()));
  // The checksum needs the position of its own field, because those four bytes do not count
  // towards it.
  bundle::pe::Checksum sum(image.CheckSumOffset());
  // The sum is taken over 16-bit words. A first piece of one byte splits a word, so the half has
  // to be kept until the next piece, which also holds the checksum field at 0x98.
  sum.Add(stub.data(), 1);  // in uneven pieces, as a stream gives them
  sum.Add(stub.data() + 1, 0x9F);
  sum.Add(stub.data() + 0xA0, stub.size() - 0xA0);
  EXPECT_EQ(sum.Value(), image.checkSum);
  // Zero would mean that the fixture carries no checksum, and the comparison would be worth
  // little.
  EXPECT_NE(image.checkSum, 0u);
}

// A claim rests on the first two letters, not on a sound image: the bare "MZ" claimed here is
// refused as a stub in the cases below.
TEST(WindowsStub, OnlyAnMzImageIsClaimed) {
  const Bytes elf = {0x7F, 'E', 'L', 'F'};
  EXPECT_FALSE(container::Claims(elf.data(), elf.size()));
  const Bytes mz = {'M', 'Z'};
  EXPECT_TRUE(container::Claims(mz.data(), mz.size()));
}

struct StubCase {
  const char* what;
  std::function<void(Bytes&)> change;
  const char* refusal;  // a part of the message
};

TEST(WindowsStub, DamagedForeignOrUnfitStubsAreRefused) {
  const std::vector<StubCase> cases = {
      {"just MZ", [](Bytes& b) { b.resize(2); },
       "is not a pre-installer stub: not a Windows executable"},
      {"cut short", [](Bytes& b) { b.resize(1000); },
       "is not a pre-installer stub: damaged headers"},
      {"a byte behind", [](Bytes& b) { b.push_back(0); },
       "is not a pre-installer stub: 1 bytes behind its image"},
      {"without the mark", [](Bytes& b) { b[Tree + 0xC2] = 'Q'; },
       "is not a pre-installer stub: no PREINSTALLER/STUB resource"},
      // The mark's text at Tree + 0x118: "pre-installer stub 2" and a zero byte.
      {"a mark of the older format", [](Bytes& b) { b[Tree + 0x118 + 19] = '1'; },
       "is a stub of format 1, older than this hzl's format 2, whose rows carry digests: take the "
       "stub that came with this hzl"},
      {"a mark of another kind", [](Bytes& b) { b[Tree + 0x118 + 19] = 'x'; },
       "is not a pre-installer stub: its PREINSTALLER/STUB resource is of another kind or format"},
      {"signed",
       [](Bytes& b) {
         Put32(b, CertificateEntry, static_cast<std::uint32_t>(b.size()));
         Put32(b, CertificateEntry + 4, 8);
       },
       "is signed"},
      // A section's name reaches the message escaped: no control byte of it reaches a terminal.
      {"a hostile section name, its raw data misaligned",
       [](Bytes& b) {
         const char name[8] = {'\x1b', '[', '2', 'J', '\x10', '\x9b', 0, 0};
         std::copy(name, name + 8, b.begin() + static_cast<long>(RelocSection));
         Put32(b, RelocSection + 20, 0x601);  // PointerToRawData
       },
       "section \\x1B[2J\\x10\\x9B's raw data is not file-aligned"},
      {"a symbol table outside the file", [](Bytes& b) { Put32(b, PointerToSymbolTable, 0x1A00); },
       "is not a pre-installer stub: the symbol table"},
      {"SizeOfImage beyond the sections", [](Bytes& b) { Put32(b, SizeOfImage, 0x6000); },
       "SizeOfImage"},
      {"a type's directory shared", [](Bytes& b) { Put32(b, Tree + 0x24, HighBit | 0x40); },
       "a directory is reached twice"},
      {"a directory that leads back to the root", [](Bytes& b) { Put32(b, Tree + 0x54, HighBit); },
       "a directory is reached twice"},
      {"a type listed twice", [](Bytes& b) { Put32(b, Tree + 0x20, 3); },
       "a directory lists one key twice"},
      {"a data entry shared", [](Bytes& b) { Put32(b, Tree + 0xB4, 0xF4); },
       "a data entry is reached twice"},
      {"two resources on the same bytes", [](Bytes& b) { Put32(b, Tree + 0x104, 0x2130); },
       "two resources share bytes"},
      {"more entries than the section holds", [](Bytes& b) { Put16(b, Tree + 0x0E, 0xFFFF); },
       "a directory's entries lies outside"},
      {"a resource's bytes past the section", [](Bytes& b) { Put32(b, Tree + 0x108, 0x10000); },
       "outside"},
      {"a name past the section", [](Bytes& b) { Put16(b, Tree + 0xC0, 0xFFFF); },
       "a resource name lies outside"},
      {"a kept section behind the resources", [](Bytes& b) { Put32(b, RelocFlags, 0x40000040); },
       "cannot take a bundle: section .reloc"},
      {"a relocation inside the resources", [](Bytes& b) { Put32(b, RelocBlock, 0x2000); },
       "cannot take a bundle: a base relocation"},
      {"a bundle already", [](Bytes& b) { b = SampleInstaller(); },
       "already carries a bundle; give the stub without one"},
  };
  for (const StubCase& c : cases) {
    Bytes stub = Fixture();
    c.change(stub);
    const std::string refusal = Refusal([&] { container::CheckStub(stub); });
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
    // Write refuses it the same way, before a byte goes out.
    MemoryRows rows;
    rows.Add("Test1", Bytes{1});
    bool wrote = false;
    const std::string again = Refusal([&] {
      container::Write(stub, rows, [&](const std::uint8_t*, std::size_t) { wrote = true; });
    });
    EXPECT_EQ(again, refusal) << c.what;
    EXPECT_FALSE(wrote) << c.what;
    EXPECT_EQ(rows.reads, 0) << c.what;
  }
}

// One directory per level, reached from every entry above it: without the rule that a directory
// is read once, its leaves would be entries³.
TEST(WindowsStub, SharedSubdirectoriesAreRefusedWithoutWalkingThem) {
  Bytes stub = Fixture();
  // The root's numbered types both lead to one name directory, whose name leads to one language
  // directory that the mark's language directory uses too.
  Put32(stub, Tree + 0x24, HighBit | 0x40);
  // The directory at 0x40 has its first entry behind the 16-byte header, at 0x50, so that entry's
  // offset is at 0x54.
  Put32(stub, Tree + 0x54, HighBit | 0x70);
  EXPECT_NE(Refusal([&] { container::CheckStub(stub); }).find("reached twice"), std::string::npos);
  // Read walks the same kind of tree and has to stop at the shared directory just as CheckStub
  // does.
  const std::string read = Refusal([&] { container::Read(stub.data(), stub.size()); });
  EXPECT_NE(read.find("reached twice"), std::string::npos) << read;
}

TEST(WindowsInstaller, ReadFindsTheRowsWhereTheyLie) {
  const Bytes made = SampleInstaller();
  const auto rows = container::Read(made.data(), made.size());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].type, "FILE");
  // Added as "Test1": names come back in upper case.
  EXPECT_EQ(rows[0].name, "TEST1");
  EXPECT_EQ(rows[1].name, "TEST2");
  // The offset counts from the start of the file, so the bytes can be taken straight from the
  // buffer.
  EXPECT_EQ(Bytes(made.begin() + rows[0].offset, made.begin() + rows[0].offset + rows[0].size),
            (Bytes{1, 2, 3}));
  EXPECT_EQ(Bytes(made.begin() + rows[1].offset, made.begin() + rows[1].offset + rows[1].size),
            Bytes(1000, 7));
  const Bytes stub = Fixture();
  EXPECT_TRUE(container::Read(stub.data(), stub.size()).empty());
}

// A signature's certificate table behind the image, as osslsigncode puts it: on 8 bytes, to the
// end of the file. Anything else behind the image is refused.
TEST(WindowsInstaller, ReadAcceptsExactlyACertificateTableBehindTheImage) {
  const Bytes made = SampleInstaller();
  const auto expected = container::Read(made.data(), made.size());
  const auto signedWith = [&](std::size_t padding, std::size_t table, std::size_t behind,
                              std::int64_t statedSizeOff) {
    Bytes b = made;
    b.resize(b.size() + padding, 0);
    const std::size_t at = b.size();
    b.resize(b.size() + table, 0x5A);
    b.resize(b.size() + behind, 0x33);
    Put32(b, CertificateEntry, static_cast<std::uint32_t>(at));
    Put32(b, CertificateEntry + 4, static_cast<std::uint32_t>(table + statedSizeOff));
    return b;
  };
  const std::size_t misalign = (8 - made.size() % 8) % 8;
  const Bytes good = signedWith(misalign, 1024, 0, 0);
  const auto rows = container::Read(good.data(), good.size());
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].offset, expected[i].offset);
    EXPECT_EQ(rows[i].size, expected[i].size);
  }
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"a byte behind the table", signedWith(misalign, 1024, 1, 0)},
      {"a table short of the end", signedWith(misalign, 1024, 0, -8)},
      {"a table past the end", signedWith(misalign, 1024, 0, 8)},
      {"a table off its place", signedWith(misalign + 8, 1024, 0, 0)},
  };
  for (const auto& [what, b] : bad) {
    const std::string refusal = Refusal([&] { container::Read(b.data(), b.size()); });
    EXPECT_NE(refusal.find("certificate table"), std::string::npos) << what << ": " << refusal;
  }
  // Behind an unsigned image a byte is taken, and ReadExtent tells where the image ends.
  Bytes junk = made;
  junk.push_back(0);
  EXPECT_EQ(Refusal([&] { container::Read(junk.data(), junk.size()); }), "(taken)");
  EXPECT_EQ(container::ReadExtent(junk.data(), junk.size()).End(), made.size());
  EXPECT_EQ(container::ReadExtent(good.data(), good.size()).End(), good.size());
}

// The fixture with its symbol and string table moved from behind the sections into the padding
// of the last section's raw data (at `at`), as the release build moves a program's long section
// names: the file then ends with that section.
constexpr std::size_t LastSection = 0x800;  // /4's raw data: 0x20 bytes of contents, 0x200 in all
constexpr std::size_t SymbolTable = 0xA00;  // behind it, to the end of the fixture
Bytes TableInside(std::size_t at) {
  Bytes stub = Fixture();
  const Bytes table(stub.begin() + SymbolTable, stub.end());
  stub.resize(SymbolTable);
  std::copy(table.begin(), table.end(), stub.begin() + static_cast<long>(at));
  Put32(stub, PointerToSymbolTable, static_cast<std::uint32_t>(at));
  return stub;
}

TEST(WindowsStub, SymbolTableInTheLastSectionsPaddingMovesWithIt) {
  const Bytes stub = TableInside(LastSection + 0x20);
  EXPECT_EQ(Refusal([&] { container::CheckStub(stub); }), "(taken)");
  MemoryRows rows;
  rows.Add("Test1", Bytes{1, 2, 3});
  const Bytes made = Written(stub, rows);
  // Nothing behind the image, and the pointer still leads to the table, moved with its section.
  EXPECT_EQ(container::ReadExtent(made.data(), made.size()).End(), made.size());
  const std::size_t grown = made.size() - stub.size();
  const std::uint32_t pointer = made[PointerToSymbolTable] | made[PointerToSymbolTable + 1] << 8 |
                                made[PointerToSymbolTable + 2] << 16 |
                                std::uint32_t{made[PointerToSymbolTable + 3]} << 24;
  EXPECT_EQ(pointer, LastSection + 0x20 + grown);
  ASSERT_LE(pointer + (Fixture().size() - SymbolTable), made.size());
  EXPECT_TRUE(std::equal(stub.begin() + LastSection + 0x20, stub.end(), made.begin() + pointer));
  const auto stored = container::Read(made.data(), made.size());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].size, 3u);
  // In the padding of a last section that is the resource section, which the rewrite replaces,
  // it cannot stay: the stub is refused (the fixture cut to .text and .rsrc, without relocations).
  Bytes cut = Fixture();
  const Bytes table(cut.begin() + SymbolTable, cut.end());
  cut.resize(0x600);
  std::copy(table.begin(), table.end(), cut.begin() + 0x580);
  Put16(cut, PointerToSymbolTable - 6, 2);  // NumberOfSections
  Put32(cut, PointerToSymbolTable, 0x580);
  Put32(cut, SizeOfImage, 0x3000);
  Put32(cut, CertificateEntry + 8, 0);  // the base relocations' directory entry
  Put32(cut, CertificateEntry + 12, 0);
  EXPECT_EQ(Refusal([&] { container::CheckStub(cut); }),
            "cannot take a bundle: its symbol table lies in its resource section");
  // Over the section's contents it is damage, as anywhere else among the sections.
  for (const std::size_t at : {LastSection, LastSection + 0x1F, std::size_t{0x600}}) {
    const Bytes over = TableInside(at);
    EXPECT_NE(Refusal([&] { container::CheckStub(over); }).find("the symbol table overlaps"),
              std::string::npos)
        << at;
  }
}

TEST(WindowsInstaller, ReadRefusesACutImage) {
  const Bytes made = SampleInstaller();
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{2}, std::size_t{0x100}, std::size_t{0x500}, made.size() - 1}) {
    // Only the stated size shrinks while the buffer stays whole, so Read has to go by the size it
    // is given. The sizes run from nothing at all to a single missing byte.
    EXPECT_NE(Refusal([&] { container::Read(made.data(), size); }), "(taken)") << size;
  }
}

// The fixture with the large-address flag set in its COFF header, as the stub's build links it.
Bytes LargeAddressFixture() {
  Bytes stub = Fixture();
  stub[CoffCharacteristics] |= bundle::pe::ImageLargeAddressAware;
  return stub;
}

// Each stub's limits, by its own flag: a row or rows of the limit get past every check of size
// (stated larger than they are, they are then found short when read); one byte more is refused
// before a row is read.
TEST(WindowsWrite, RowsAreHeldToTheLimitsOfTheStubsOwnFlag) {
  struct Stub {
    const char* which;
    Bytes bytes;
    const container::Limits& limits;
  };
  const std::vector<Stub> stubs = {
      {"without the flag", Fixture(), container::SmallAddressLimits},
      {"large-address aware", LargeAddressFixture(), container::LargeAddressLimits}};
  for (const auto& [which, stub, limits] : stubs) {
    EXPECT_EQ(&container::CheckStub(stub), &limits) << which;
    struct Case {
      std::vector<std::uint64_t> sizes;
      const char* refusal;
    };
    const std::uint64_t row = limits.maxRowSize, total = limits.maxTotalSize;
    const std::vector<Case> cases = {
        {{row}, "row Test1 gave fewer bytes than its size"},
        {{row + 1}, "row Test1 has"},
        {{total / 2, total - total / 2}, "row Test1 gave fewer bytes than its size"},
        {{total / 2 + 1, total - total / 2}, "the rows have"},
    };
    for (const Case& c : cases) {
      MemoryRows rows;
      for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        rows.Add("Test" + std::to_string(i + 1), Bytes{1});
        rows.rows[i].statedSize = c.sizes[i];
      }
      const std::string refusal = Refusal([&] { Written(stub, rows); });
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << which << ", " << c.sizes[0] << ": " << refusal;
      EXPECT_EQ(rows.reads, std::string(c.refusal).find("fewer") != std::string::npos ? 1 : 0)
          << which << ", " << c.sizes[0];
    }
  }
  static_assert(container::SmallAddressLimits.maxImageSize == std::uint64_t{1} << 30);
  static_assert(container::SmallAddressLimits.maxTotalSize == (std::uint64_t{1008} << 20));
  // As docs/size-limits.md gives them; below the 1,995 MiB that Wine maps (bench/README.md).
  static_assert(container::LargeAddressLimits.maxTotalSize == 1593835520);
  static_assert(container::LargeAddressLimits.maxImageSize < (std::uint64_t{1995} << 20));
}

TEST(WindowsWrite, ARowThatChangesWhileWrittenOrComesTwiceIsRefused) {
  const Bytes stub = Fixture();
  {
    MemoryRows rows;
    rows.Add("Test1", Bytes(10, 1));
    rows.rows[0].statedSize = 11;
    EXPECT_EQ(Refusal([&] { Written(stub, rows); }), "row Test1 gave fewer bytes than its size");
  }
  {
    MemoryRows rows;
    rows.Add("Test1", Bytes(10, 1));
    rows.rows[0].statedSize = 9;
    EXPECT_EQ(Refusal([&] { Written(stub, rows); }), "row Test1 gave more bytes than its size");
  }
  // Read once for its digest, the row then gives other bytes of the same size: the digest would
  // no longer hold.
  for (int changedAtRead : {2, 3}) {
    struct Changing : MemoryRows {
      int at = 0;
      void Read(std::size_t row, const bundle::ByteSink& sink) override {
        if (reads + 1 == at) rows[row].bytes[5] ^= 1;
        MemoryRows::Read(row, sink);
      }
    } rows;
    rows.at = changedAtRead;
    rows.Add("Test1", Bytes(10, 1));
    EXPECT_EQ(Refusal([&] { Written(stub, rows); }), "a row changed while it was written")
        << changedAtRead;
  }
  {
    MemoryRows rows;
    rows.Add("Test1", Bytes{1});
    rows.Add("test1", Bytes{2});
    EXPECT_NE(Refusal([&] { Written(stub, rows); }).find("twice"), std::string::npos);
  }
}

}  // namespace

namespace {

Bytes Load(const char* name) {
  std::ifstream in(name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(WindowsBranding, BadIconsKeysVersionsAndTextAreRefusedBeforeAnythingIsWritten) {
  const Bytes ico = Load(BRANDING_ICON);
  const auto cut = [&](std::size_t size) { return Bytes(ico.begin(), ico.begin() + size); };
  Bytes noImages = ico;
  noImages[4] = noImages[5] = 0;
  Bytes notAnImage = ico;
  notAnImage[ico[6 + 12] | ico[6 + 13] << 8] ^= 0xFF;  // the first image's header
  const std::vector<std::pair<const char*, bundle::Branding>> cases = {
      {"is not an icon file", {Bytes{'M', 'Z', 0, 0, 0, 0}, {}}},
      {"is not an icon file", {cut(3), {}}},
      {"an icon directory entry lies outside", {cut(10), {}}},
      {"an icon image lies outside", {cut(ico.size() - 1), {}}},
      {"is an icon file without images", {noImages, {}}},
      {"image 1 is neither a PNG nor a bitmap", {notAnImage, {}}},
      {"--version Company: not a key", {std::nullopt, {{"Company", "x"}}}},
      {"--version FileVersion=1.2.3.4.5: not a version",
       {std::nullopt, {{"FileVersion", "1.2.3.4.5"}}}},
      {"--version FileVersion=1.0 beta: not a version",
       {std::nullopt, {{"FileVersion", "1.0 beta"}}}},
      {"--version FileVersion=0x10: not a version", {std::nullopt, {{"FileVersion", "0x10"}}}},
      {"--version ProductVersion=1.2.3.65536: not a version",
       {std::nullopt, {{"ProductVersion", "1.2.3.65536"}}}},
      {"--version Comments: the value is not UTF-8", {std::nullopt, {{"Comments", "\xC3\x28"}}}},
      {"--version Comments: the value is not UTF-8", {std::nullopt, {{"Comments", "\xC0\xAF"}}}},
      {"--version Comments: the value is not UTF-8",
       {std::nullopt, {{"Comments", "\xED\xA0\x80"}}}},
      {"--version Comments: the value is not UTF-8", {std::nullopt, {{"Comments", "ab\xE2\x82"}}}},
  };
  const Bytes stub = Load(BRANDING_STUB);
  for (const auto& [refusal, branding] : cases) {
    const std::string checked = Refusal([&] { container::CheckBranding(branding); });
    EXPECT_NE(checked.find(refusal), std::string::npos) << refusal << ": " << checked;
    MemoryRows rows;
    rows.Add("Test1", Bytes{1});
    bool wrote = false;
    const std::string written = Refusal([&] {
      container::Write(
          stub, rows, [&](const std::uint8_t*, std::size_t) { wrote = true; }, branding);
    });
    EXPECT_EQ(written, checked) << refusal;
    EXPECT_FALSE(wrote) << refusal;
  }
  // One to four numbers, as Windows tools take a version.
  EXPECT_NO_THROW(container::CheckBranding({std::nullopt, {{"FileVersion", "1.2.3"}}}));
  EXPECT_NO_THROW(container::CheckBranding({std::nullopt, {{"ProductVersion", "2026"}}}));
  EXPECT_NO_THROW(container::CheckBranding({ico, {{"Comments", "\xF0\x9D\x84\x9E \xC3\xBC"}}}));
}

TEST(WindowsBranding, AStubWithoutAnIconGroupOrVersionBlockCannotTakeThem) {
  const Bytes plain = Fixture();  // the mark, an icon image and RCDATA only
  MemoryRows rows;
  rows.Add("Test1", Bytes{1});
  EXPECT_NO_THROW(Written(plain, rows));
  const auto branded = [&](const bundle::Branding& b) {
    return Refusal([&] {
      container::Write(
          plain, rows, [](const std::uint8_t*, std::size_t) {}, b);
    });
  };
  EXPECT_EQ(branded({Load(BRANDING_ICON), {}}), "has no MAINICON icon group to replace");
  EXPECT_EQ(branded({std::nullopt, {{"Comments", "x"}}}), "has no version block to change");
}

}  // namespace

namespace {

// The digests as Read gives them, and the table that holds them damaged: a table that is not
// whole is refused; a row that it does not hold once has none.
TEST(WindowsRead, EachRowHasTheDigestOfItsTableAndADamagedTableIsRefused) {
  const Bytes made = SampleInstaller();
  const std::vector<bundle::StoredRow> rows = container::Read(made.data(), made.size());
  ASSERT_EQ(rows.size(), 2u);
  for (const bundle::StoredRow& row : rows) {
    ASSERT_TRUE(row.digest.has_value()) << row.name;
    EXPECT_EQ(*row.digest, bundle::digest::Crc32c(made.data() + row.offset, row.size));
  }
  const std::string magic(bundle::digest_table::Magic, sizeof bundle::digest_table::Magic);
  const auto at = static_cast<std::size_t>(
      std::search(made.begin(), made.end(), magic.begin(), magic.end()) - made.begin());
  ASSERT_LT(at, made.size());
  const std::size_t second =
      at + bundle::digest_table::HeaderSize + bundle::digest_table::EntrySize;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* refusal;  // or the rows' digests
    std::vector<bool> digests;
  };
  const std::vector<Case> cases = {
      {"another magic", [&](Bytes& b) { b[at] = 'X'; }, "has a damaged digest table", {}},
      {"a count of more", [&](Bytes& b) { b[at + 4] = 3; }, "has a damaged digest table", {}},
      {"a count of fewer", [&](Bytes& b) { b[at + 4] = 1; }, "has a damaged digest table", {}},
      {"a row's name changed", [&](Bytes& b) { b[second + 4] = '9'; }, "", {true, false}},
      {"a row's name twice", [&](Bytes& b) { b[second + 4] = '1'; }, "", {false, false}},
      {"a name without its zero",
       [&](Bytes& b) { std::fill_n(b.begin() + static_cast<long>(second), 16, 'T'); },
       "",
       {true, false}},
  };
  for (const Case& c : cases) {
    Bytes b = made;
    c.damage(b);
    if (*c.refusal != '\0') {
      EXPECT_EQ(Refusal([&] { container::Read(b.data(), b.size()); }), c.refusal) << c.what;
      continue;
    }
    const std::vector<bundle::StoredRow> read = container::Read(b.data(), b.size());
    ASSERT_EQ(read.size(), c.digests.size()) << c.what;
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].digest.has_value(), c.digests[i]) << c.what << ", " << read[i].name;
    }
  }
}

}  // namespace
