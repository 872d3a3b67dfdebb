// The Linux container on the real stub of this build: what the writer makes is judged by readelf
// and objcopy (GNU binutils), survives GNU strip, and every stub or directory that is not sound is
// refused.
#include "bundle/containers/linux_container.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bundle/containers/elf_image.h"
#include "bundle/containers/memory_rows.h"
#include "bundle/digest/crc32c.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace container = bundle::linux_container;
using testing_support::Bytes;

// Rows held in memory, each with the size it claims (which a test may make a lie), read in
// pieces, as a file is read.
struct MemoryRows : bundle::MemoryRows {
  // Pieces of 1,000 bytes split the 5,000-byte row of SampleRows over several reads, while its
  // 33-byte row fits into one.
  MemoryRows() { piece = 1000; }
};

// The product is shifted by three bits, so neighbours differ by 16 or 17: seed 1 gives 0, 16, 32,
// 49. The sequence repeats after 2,048 bytes, so a piece of 1,000 bytes that is lost, doubled or
// swapped shows up in a comparison.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed) >> 3);
  return b;
}

// The file is read on the first call and kept until the program ends, so the reference stays
// valid. Tests that damage the stub work on a copy.
const Bytes& Stub() {
  static const Bytes stub = testing_support::ReadFileBytes(STUB_EXE);
  return stub;
}

// Joins the pieces in the order the sink gets them. A BundleError from Write passes through to the
// caller, which the tests with EXPECT_THROW count on.
Bytes Written(const Bytes& stub, MemoryRows& rows) {
  Bytes out;
  container::Write(stub, rows, [&out](const std::uint8_t* b, std::size_t n) {
    out.insert(out.end(), b, b + n);
  });
  return out;
}

// The three rows are a long one, an empty one and one with a lower-case name. Their order matters:
// the damage tests address them as directory entries 0 to 2, and entry 2 is the 33-byte row.
MemoryRows SampleRows() {
  MemoryRows rows;
  rows.Add("Test1", Pattern(5000, 1));
  rows.Add("Test2", {});
  rows.Add("test10", Pattern(33, 7));
  return rows;
}

// The status is what std::system returns, not a plain exit code. Zero still means that the command
// ran and succeeded.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a shell command, its output and errors caught in files of `folder`.
Outcome Shell(const testing_support::TempFolder& folder, const std::string& command) {
  // Both names are fixed, so the next call with the same folder overwrites the files. The texts
  // are read into the result before that can happen.
  const std::string out = folder / "stdout", err = folder / "stderr";
  const int status = std::system((command + " >" + out + " 2>" + err).c_str());
  return {status, testing_support::ReadFileText(out), testing_support::ReadFileText(err)};
}

// One line of `readelf -S -W` for a section: type, address, offset, size, flags.
struct ListedSection {
  std::string type;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string flags;
};

// Gives false and leaves `s` as it was when no line of the listing matches.
bool FindListed(const std::string& listing, const std::string& name, ListedSection& s) {
  // The match starts at the bracket that closes the section's number. Dots in the name are
  // escaped, so they match only dots. Address and entry size are matched but not captured. The
  // flags may be empty, as for a section that is not loaded; the column's padding then serves both
  // blanks around them.
  const std::regex line("\\]\\s+" + std::regex_replace(name, std::regex("\\."), "\\.") +
                        "\\s+(\\S+)\\s+[0-9a-f]+\\s+([0-9a-f]+)\\s+([0-9a-f]+)\\s+[0-9a-f]+"
                        "\\s+([A-Z]*)\\s+\\d+\\s+\\d+\\s+\\d+");
  std::smatch m;
  if (!std::regex_search(listing, m, line)) return false;
  // readelf prints offset and size in hexadecimal without a prefix: 001388 is 5,000.
  s = {m[1], std::stoull(m[2], nullptr, 16), std::stoull(m[3], nullptr, 16), m[4]};
  return true;
}

// Compares by position, so the reader has to give the rows in the order they were added. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void ExpectRowsAsWritten(const std::vector<bundle::StoredRow>& stored, const Bytes& file,
                         MemoryRows& rows, const std::string& context) {
  ASSERT_EQ(stored.size(), rows.Count()) << context;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    Bytes expected;
    rows.Read(i, [&](const std::uint8_t* b, std::size_t n) {
      expected.insert(expected.end(), b, b + n);
    });
    EXPECT_EQ(stored[i].type, "FILE") << context;
    // The container gives names back in upper case: "test10" is read as "TEST10". The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    std::string upper = rows.ResourceName(i);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(stored[i].name, upper) << context;
    // Size and end are asserted, not just expected, because the comparison below runs over that
    // many bytes of the file and would leave the buffer otherwise.
    ASSERT_EQ(stored[i].size, expected.size()) << context;
    ASSERT_LE(stored[i].offset + stored[i].size, file.size()) << context;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + stored[i].offset))
        << context << ": " << stored[i].name;
  }
}

// Three views of one file have to agree: the section readelf lists, the section objcopy extracts
// and the rows that Read finds.
TEST(LinuxContainer, ReadelfFindsASoundFileWithTheRowsInAnUnloadedSection) {
  testing_support::TempFolder folder;
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  testing_support::WriteFileBytes(folder / "made", made);
  testing_support::WriteFileBytes(folder / "stub", Stub());

  // The slash binds tighter than the plus, so the path is put together before it is appended to
  // the command.
  const Outcome header = Shell(folder, "readelf -h -S -l -W " + folder / "made");
  ASSERT_EQ(header.status, 0) << header.err;
  // readelf can warn about a file and still exit with 0, so its error output is checked as well as
  // its status.
  EXPECT_EQ(header.err, "") << "readelf's warnings";
  EXPECT_NE(header.out.find("Class:                             ELF64"), std::string::npos);
  ListedSection bundleSection;
  ASSERT_TRUE(FindListed(header.out, container::BundleSectionName, bundleSection)) << header.out;
  EXPECT_EQ(bundleSection.type, "PROGBITS");
  // readelf shows the flag for sections that take up memory at run time as A.
  EXPECT_EQ(bundleSection.flags.find('A'), std::string::npos) << "not part of the loaded image";
  ListedSection names;
  ASSERT_TRUE(FindListed(header.out, ".shstrtab", names));
  EXPECT_EQ(names.type, "STRTAB");

  // What the program loads is the stub's, unchanged: the same program headers and segments.
  const Outcome stubHeaders = Shell(folder, "readelf -l -W " + folder / "stub");
  const Outcome madeHeaders = Shell(folder, "readelf -l -W " + folder / "made");
  const auto segments = [](const std::string& listing) {
    // Cuts off the lines ahead of the table, such as the entry point. If the heading is missing,
    // find gives npos and substr throws, so two empty listings cannot pass as equal.
    return listing.substr(listing.find("Program Headers:"));
  };
  EXPECT_EQ(segments(madeHeaders.out), segments(stubHeaders.out));

  // objcopy's copy of the section holds each row where the reader says it lies.
  const Outcome dump =
      Shell(folder, "objcopy --dump-section " + std::string(container::BundleSectionName) + "=" +
                        folder / "section " + folder / "made " + folder / "copy");
  ASSERT_EQ(dump.status, 0) << dump.err;
  const Bytes section = testing_support::ReadFileBytes(folder / "section");
  // With the sizes equal, the bounds asserted for each row below also keep its range inside the
  // extracted copy.
  ASSERT_EQ(section.size(), bundleSection.size);
  const auto stored = container::Read(made.data(), made.size());
  ExpectRowsAsWritten(stored, made, rows, "as written");
  for (const bundle::StoredRow& row : stored) {
    ASSERT_GE(row.offset, bundleSection.offset);
    ASSERT_LE(row.offset + row.size, bundleSection.offset + bundleSection.size);
    // A row's offset counts from the start of the file, the copy from the start of the section.
    // With a section at 0x5000, a row at 0x5100 begins at byte 0x100 of the copy.
    EXPECT_TRUE(std::equal(section.begin() + (row.offset - bundleSection.offset),
                           section.begin() + (row.offset - bundleSection.offset + row.size),
                           made.begin() + row.offset))
        << row.name;
    // The alignment holds for the offset in the file, not just for the offset within the section.
    EXPECT_EQ(row.offset % container::RowAlignment, 0u) << row.name;
  }
}

// The hand-made stub of linux_fixtures/ (linux_stub_fixture.py) has a segment that maps bytes
// beyond its last section, up to 0x100: the writer keeps them where they are.
TEST(LinuxContainer, EveryByteTheLoaderMapsStays) {
  const Bytes stub = testing_support::ReadFileBytes(LINUX_FIXTURES "/stub");
  // The fixture has to pass as a stub first; otherwise Write would refuse it and the test would
  // say nothing about mapped bytes.
  ASSERT_NO_THROW(container::CheckStub(stub));
  MemoryRows rows = SampleRows();
  const Bytes made = Written(stub, rows);
  constexpr std::size_t SegmentEnd = 0x100;
  ASSERT_GE(made.size(), SegmentEnd);
  // The file header is left out of the comparison because it has to change: it holds the number of
  // sections, and the bundle adds one.
  EXPECT_TRUE(std::equal(stub.begin() + bundle::elf::FileHeaderSize, stub.begin() + SegmentEnd,
                         made.begin() + bundle::elf::FileHeaderSize));
  for (const bundle::StoredRow& row : container::Read(made.data(), made.size())) {
    // SegmentEnd is the first offset that is not mapped, so a row may start exactly there.
    EXPECT_GE(row.offset, SegmentEnd) << row.name;
  }
  testing_support::TempFolder folder;
  testing_support::WriteFileBytes(folder / "made", made);
  const Outcome listing = Shell(folder, "readelf -h -S -l -W " + folder / "made");
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.err, "") << "readelf's warnings";
}

TEST(LinuxContainer, TheRowsSurviveGnuStrip) {
  testing_support::TempFolder folder;
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  const std::string in = folder / "made", out = folder / "stripped";
  for (const std::string& strip :
       {"strip -o " + out + " " + in, "strip --strip-all -o " + out + " " + in,
        "objcopy --strip-all " + in + " " + out}) {
    // Each command starts from the same unstripped file, whatever the one before it did.
    testing_support::WriteFileBytes(in, made);
    const Outcome run = Shell(folder, strip);
    ASSERT_EQ(run.status, 0) << strip << ": " << run.err;
    const Bytes stripped = testing_support::ReadFileBytes(folder / "stripped");
    // A command that merely copied the file would pass the row check without proving anything, so
    // the result has to be smaller.
    EXPECT_LT(stripped.size(), made.size()) << strip << " removed nothing";
    // Stripping may move the section. The rows are therefore looked up anew in the stripped file
    // and compared by content, not by their old offsets.
    ExpectRowsAsWritten(container::Read(stripped.data(), stripped.size()), stripped, rows, strip);
  }
}

// A file without a bundle is a normal answer, an empty list, while a damaged bundle makes Read
// throw.
TEST(LinuxContainer, AStubHasNoRows) {
  EXPECT_TRUE(container::Read(Stub().data(), Stub().size()).empty());
  EXPECT_NO_THROW(container::CheckStub(Stub()));
  EXPECT_TRUE(container::Claims(Stub().data(), Stub().size()));
}

// Works on a copy and writes the value with its lowest byte first, as the ELF fields here are
// stored: width 4 and value 0x1234 give 34 12 00 00. A field that reaches past the end throws
// std::out_of_range.
Bytes WithField(Bytes file, std::size_t at, unsigned width, std::uint64_t value) {
  for (unsigned i = 0; i < width; ++i)
    file.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  return file;
}

// The file with section `index` placed at `offset`.
Bytes WithSectionOffset(const Bytes& file, std::size_t index, std::uint64_t offset) {
  const bundle::elf::Sections s =
      bundle::elf::ReadSections(bundle::ByteView(file.data(), file.size()));
  // In a 64-bit ELF section header the section's file offset is the 8-byte field at byte 24.
  return WithField(
      file, s.header.sectionHeadersOffset + index * bundle::elf::SectionHeaderSize + 24, 8, offset);
}

// Catches only BundleError, so any other exception fails the test. The text for an accepted stub
// matches none of the expected refusals and shows up in the failure message.
std::string RefusalOf(const Bytes& stub) {
  try {
    container::CheckStub(stub);
  } catch (const bundle::BundleError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(LinuxContainer, RefusesEverythingButAWholeStubWithoutBundle) {
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  Bytes madePlusOne = made;
  madePlusOne.push_back(0);
  Bytes stubPlusJunk = Stub();
  stubPlusJunk.insert(stubPlusJunk.end(), {'j', 'u', 'n', 'k'});
  const Bytes cut(Stub().begin(), Stub().begin() + 1000);
  const Bytes magicOnly = {0x7F, 'E', 'L', 'F'};
  // The stub with its first section placed at the file's end, reaching past it.
  const Bytes sectionOutside = WithSectionOffset(Stub(), 1, Stub().size());
  struct Case {
    const char* what;
    Bytes stub;
    const char* refusal;
  };
  const Case cases[] = {
      {"hzl itself", testing_support::ReadFileBytes(HZL_EXE),
       "is not a pre-installer stub: it carries no stub mark"},
      {"/bin/ls", testing_support::ReadFileBytes("/bin/ls"),
       "is not a pre-installer stub: it carries no stub mark"},
      {"the magic alone", magicOnly,
       "is not a pre-installer stub: the ELF file header lies outside the file"},
      {"a 1,000-byte cut", cut,
       "is not a pre-installer stub: the file is cut short: its section header table lies "
       "outside the file"},
      {"nothing", {}, "is not a pre-installer stub: it is not an ELF file"},
      {"a PE file", {'M', 'Z', 0x90, 0}, "is not a pre-installer stub: it is not an ELF file"},
      {"the stub with junk behind", stubPlusJunk, "has 4 bytes behind its image"},
      {"a section outside the file", sectionOutside, "is not a pre-installer stub: its section "},
      {"program headers over the file header", WithField(Stub(), 32, 8, 0),
       "is not a pre-installer stub: its program headers overlap its file header"},
      {"a section over the file header", WithSectionOffset(Stub(), 1, 8),
       "is not a pre-installer stub: its section "},
      {"a pre-installer", made, "already carries a bundle"},
      {"a pre-installer and a byte", madePlusOne, "already carries a bundle"},
  };
  for (const Case& c : cases) {
    const std::string refusal = RefusalOf(c.stub);
    EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.what << ": " << refusal;
    MemoryRows some = SampleRows();
    bool wrote = false;
    EXPECT_THROW(container::Write(c.stub, some,
                                  [&wrote](const std::uint8_t*, std::size_t) { wrote = true; }),
                 bundle::BundleError)
        << c.what;
    EXPECT_FALSE(wrote) << c.what << ": nothing is written";
  }
}

TEST(LinuxContainer, SizesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void(MemoryRows&)> change;
  };
  // Claim changes the stated size without holding the bytes, so huge rows cost no memory. A row of
  // 4 GiB + 16 would look like 16 bytes if its size were cut to 32 bits; the check has to see the
  // full value.
  const Case cases[] = {
      {"a row of 4 GiB", [](MemoryRows& r) { r.Claim(0, container::MaxRowSize + 1); }},
      {"a row of 4 GiB + 16", [](MemoryRows& r) { r.Claim(0, (std::uint64_t{1} << 32) + 16); }},
      {"rows beyond the total",
       [](MemoryRows& r) {
         // The loop runs once more than the quotient, so the sum must pass the total: with a total
         // of 10 and rows of 4 it would add three rows, 12 in all. Each row alone is within its
         // own limit.
         for (std::uint64_t i = 0; i <= container::MaxTotalSize / container::MaxRowSize; ++i) {
           r.Add("Big" + std::to_string(i), {});
           r.Claim(r.Count() - 1, container::MaxRowSize);
         }
       }},
      {"a name of 16 characters", [](MemoryRows& r) { r.Add("ABCDEFGHIJKLMNOP", {}); }},
      {"an empty name", [](MemoryRows& r) { r.Add("", {}); }},
  };
  for (const Case& c : cases) {
    MemoryRows rows = SampleRows();
    c.change(rows);
    bool wrote = false;
    EXPECT_THROW(container::Write(Stub(), rows,
                                  [&wrote](const std::uint8_t*, std::size_t) { wrote = true; }),
                 bundle::BundleError)
        << c.what;
    EXPECT_FALSE(wrote) << c.what;
  }
  MemoryRows longest = SampleRows();
  // With its closing zero this name fills a 16-byte field, so one more character, as in the case
  // above, has no room.
  longest.Add("ABCDEFGHIJKLMNO", {1});
  EXPECT_NO_THROW(Written(Stub(), longest)) << "15 characters fit";
}

TEST(LinuxContainer, ARowThatDoesNotGiveItsSizeIsAnError) {
  for (const std::int64_t delta : {-1, 1}) {
    MemoryRows rows = SampleRows();
    // Claiming 4,999 makes the row give one byte too many, claiming 5,001 one too few. Both must
    // be errors, or the directory would state a size that the bytes do not have.
    rows.Claim(0, static_cast<std::uint64_t>(5000 + delta));
    EXPECT_THROW(Written(Stub(), rows), bundle::BundleError) << delta;
  }
}

// Where the parts of a written pre-installer lie, found by the ELF reader, for the damage below.
struct Layout {
  std::uint64_t sectionHeaders;
  std::size_t bundleIndex;
  std::uint64_t bundleHeader;  // offset of the bundle section's header
  std::uint64_t section;       // offset of the section's bytes
  // Entries follow the directory header without gaps. As the tests below use it, an entry is the
  // type, the name, an 8-byte offset counted from the section's start, and an 8-byte size.
  std::uint64_t Entry(std::size_t i) const {
    return section + container::DirectoryHeaderSize + i * container::EntrySize;
  }
};

// Needs a file that has the bundle section. Without one the index stays 0, which in ELF is the
// null section, and the offsets would point at the wrong header.
Layout LayoutOf(const Bytes& file) {
  const bundle::ByteView view(file.data(), file.size());
  const bundle::elf::Sections s = bundle::elf::ReadSections(view);
  Layout l{s.header.sectionHeadersOffset, 0, 0, 0};
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    if (s.NameOf(i) == container::BundleSectionName) l.bundleIndex = i;
  }
  l.bundleHeader = l.sectionHeaders + l.bundleIndex * bundle::elf::SectionHeaderSize;
  l.section = s.headers[l.bundleIndex].offset;
  return l;
}

// Changes the file in place, unlike WithField, and takes the value before the width, where
// WithField takes the width first.
void Put(Bytes& f, std::uint64_t at, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) f.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each row carries the CRC-32C of its bytes as stored; a row that gives other bytes when it is
// written than when its digest was taken is refused.
TEST(LinuxContainer, EachRowCarriesTheDigestOfItsBytes) {
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  const std::vector<bundle::StoredRow> read = container::Read(made.data(), made.size());
  ASSERT_EQ(read.size(), rows.Count());
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_TRUE(read[i].digest.has_value()) << read[i].name;
    EXPECT_EQ(*read[i].digest, bundle::digest::Crc32c(made.data() + read[i].offset, read[i].size))
        << read[i].name;
    EXPECT_EQ(*read[i].digest,
              bundle::digest::Crc32c(rows.rows[i].bytes.data(), rows.rows[i].bytes.size()));
  }
  struct Changing : MemoryRows {
    void Read(std::size_t row, const bundle::ByteSink& sink) override {
      if (reads == 1 && row == 0) rows[0].bytes[7] ^= 0x10;
      MemoryRows::Read(row, sink);
    }
  } changing;
  changing.Add("Test1", Pattern(100, 3));
  try {
    Written(Stub(), changing);
    ADD_FAILURE() << "a row that changed was written";
  } catch (const bundle::BundleError& e) {
    EXPECT_STREQ(e.what(), "row Test1 changed while it was written");
  }
}

// A stub whose mark gives an older format takes no bundle, and the one line says why.
TEST(LinuxContainer, AStubOfTheOlderFormatIsRefusedSayingSo) {
  Bytes stub = Stub();
  const bundle::elf::Sections s =
      bundle::elf::ReadSections(bundle::ByteView(stub.data(), stub.size()));
  std::uint64_t descriptor = 0;
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    if (s.NameOf(i) == container::StubMarkSectionName) descriptor = s.headers[i].offset + 16;
  }
  ASSERT_NE(descriptor, 0u);
  ASSERT_EQ(stub[descriptor], container::FormatVersion);
  stub[descriptor] = container::OldFormatVersion;
  try {
    container::CheckStub(stub);
    ADD_FAILURE() << "an old stub was taken";
  } catch (const bundle::BundleError& e) {
    EXPECT_STREQ(e.what(),
                 "is a stub of format 1, older than this hzl's format 2, whose rows carry digests: "
                 "take the stub that came with this hzl");
  }
}

TEST(LinuxContainer, ADamagedPreinstallerIsRefusedNotRead) {
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  const Layout l = LayoutOf(made);
  constexpr std::uint64_t Offset = 2 * container::NameFieldSize;
  constexpr std::uint64_t Size = Offset + 8;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"section headers past the end", [&](Bytes& f) { Put(f, 40, f.size() - 64, 8); }},
      {"section headers far past the end", [&](Bytes& f) { Put(f, 40, ~std::uint64_t{0} - 8, 8); }},
      {"names' table index past the table", [&](Bytes& f) { Put(f, 62, 0xFEFF, 2); }},
      {"section count beyond the file", [&](Bytes& f) { Put(f, 60, 0xFEFF, 2); }},
      {"section past the end", [&](Bytes& f) { Put(f, l.bundleHeader + 24, f.size(), 8); }},
      {"section longer than the file", [&](Bytes& f) { Put(f, l.bundleHeader + 32, f.size(), 8); }},
      {"section loaded", [&](Bytes& f) { Put(f, l.bundleHeader + 8, bundle::elf::FlagAlloc, 8); }},
      {"another format",
       [&](Bytes& f) { Put(f, l.section + 12, container::FormatVersion + 1, 4); }},
      {"more rows than the section holds", [&](Bytes& f) { Put(f, l.section + 8, 0x7FFFFFFF, 4); }},
      {"a row inside the directory", [&](Bytes& f) { Put(f, l.Entry(0) + Offset, 16, 8); }},
      {"rows overlapping",
       [&](Bytes& f) { Put(f, l.Entry(2) + Offset, l.Entry(0) - l.section + 16, 8); }},
      {"the same row twice",
       [&](Bytes& f) {
         std::memcpy(&f[l.Entry(1)], &f[l.Entry(0)], 2 * container::NameFieldSize);
       }},
      {"a row past the section", [&](Bytes& f) { Put(f, l.Entry(2) + Size, 1 << 20, 8); }},
      {"a row of 4 GiB + 16",
       [&](Bytes& f) { Put(f, l.Entry(2) + Size, (std::uint64_t{1} << 32) + 16, 8); }},
      {"an offset wrapping round",
       [&](Bytes& f) { Put(f, l.Entry(2) + Offset, ~std::uint64_t{0} - 15, 8); }},
      {"a name without its zero",
       [&](Bytes& f) { std::memset(&f[l.Entry(0) + container::NameFieldSize], 'A', 16); }},
      {"an empty type", [&](Bytes& f) { f[l.Entry(1)] = 0; }},
      {"two bundle sections",
       [&](Bytes& f) {
         // The section before it takes its name as well.
         std::memcpy(&f[l.bundleHeader - bundle::elf::SectionHeaderSize], &f[l.bundleHeader], 4);
       }},
  };
  ASSERT_EQ(container::Read(made.data(), made.size()).size(), rows.Count());
  for (const Case& c : cases) {
    Bytes file = made;
    c.damage(file);
    EXPECT_THROW(container::Read(file.data(), file.size()), bundle::BundleError) << c.what;
  }
}

// A file that holds a row of 4 GiB + 16 bytes, made in address space that is reserved, not used:
// the row is refused by its size, not stored as its size modulo 2^32.
TEST(LinuxContainer, ARowBeyondTheLimitIsRefusedWhereTheFileHoldsIt) {
  MemoryRows rows = SampleRows();
  const Bytes made = Written(Stub(), rows);
  const Layout l = LayoutOf(made);
  const std::uint64_t row = l.Entry(2);
  std::uint64_t offset = 0;
  // Puts the offset together from its lowest byte up. Each byte is widened before the shift, since
  // shifting an int by 32 or more is undefined.
  for (unsigned i = 0; i < 8; ++i) offset |= std::uint64_t{made[row + 32 + i]} << (8 * i);
  const std::uint64_t rowSize = (std::uint64_t{1} << 32) + 16;
  // The section is made to end exactly where the row ends, and the file with it. No bound is
  // broken, so the row's size is the one thing left to refuse.
  const std::uint64_t sectionSize = offset + rowSize;
  const std::size_t size = static_cast<std::size_t>(l.section + sectionSize);
  // The mapping reads as zeros and takes memory only for pages that are written, so the more than
  // 4 GiB are not really used.
  void* space = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(space, MAP_FAILED);
  auto* file = static_cast<std::uint8_t*>(space);
  std::memcpy(file, made.data(), made.size());
  const auto put = [file](std::uint64_t at, std::uint64_t value) {
    for (unsigned i = 0; i < 8; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(l.bundleHeader + 32, sectionSize);
  put(row + 40, rowSize);
  EXPECT_THROW(container::Read(file, size), bundle::BundleError);
  // The same file with the size lowered to the limit is read, which shows that the refusal above
  // came from the size and not from the other changes.
  put(row + 40, container::MaxRowSize);
  const auto stored = container::Read(file, size);
  ASSERT_EQ(stored.size(), 3u) << "the largest row the container carries is read";
  EXPECT_EQ(stored[2].size, container::MaxRowSize);
  ::munmap(space, size);
}

}  // namespace
