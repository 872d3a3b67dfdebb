// The one interface over both containers, on a small stub of each system: a file's container
// claimed, an installer written from a stub and rows and read back matched to the table, and
// every installer whose rows are not the table's refused with the reason hzl shows for it.
#include "bundle/installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bundle/containers/linux_container.h"
#include "bundle/containers/memory_rows.h"
#include "tests/support/test_files.h"

namespace {

using bundle::Bytes;
using testing_support::ReadFileBytes;

struct System {
  const char* name;  // as Container::system says it
  bundle::Format format;
  const char* stub;
};

const System Linux = {"Linux", bundle::Format::ElfSection, LINUX_STUB};
const System Windows = {"Windows", bundle::Format::PeResources, WINDOWS_STUB};

void PrintTo(const System& s, std::ostream* out) {
  *out << s.name;
}

// A row's bytes: its resource name, then its place in the table, so that no two rows are alike.
Bytes RowBytes(std::size_t row) {
  const std::string text = std::string(bundle::BundleTable[row].ResourceName) + " holds row " +
                           std::to_string(row) + std::string(row * 37, '.');
  return Bytes(text.begin(), text.end());
}

// The table's rows, in the order given (table indexes), under the names given.
bundle::MemoryRows Rows(const std::vector<std::size_t>& order) {
  bundle::MemoryRows rows;
  for (const std::size_t row : order)
    rows.Add(bundle::BundleTable[row].ResourceName, RowBytes(row));
  return rows;
}

std::vector<std::size_t> TableOrder() {
  std::vector<std::size_t> order(bundle::BundleTable.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return order;
}

Bytes Written(const System& system, bundle::RowSource& rows) {
  const Bytes stub = ReadFileBytes(system.stub);
  Bytes out;
  bundle::WriteInstaller(
      bundle::ClaimStub(stub), stub, rows,
      [&out](const std::uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); });
  return out;
}

// What ReadInstaller raises for `file`, or "" when it takes it.
std::string Refusal(const Bytes& file) {
  try {
    bundle::ReadInstaller(file.data(), file.size());
  } catch (const bundle::BundleError& e) {
    return e.what();
  }
  return "";
}

std::string StubRefusal(const Bytes& stub) {
  try {
    bundle::ClaimStub(stub);
  } catch (const bundle::BundleError& e) {
    return e.what();
  }
  return "";
}

class Installer : public ::testing::TestWithParam<System> {};

TEST_P(Installer, EachFileIsClaimedByTheContainerOfItsSystem) {
  const Bytes stub = ReadFileBytes(GetParam().stub);
  const bundle::Container* container = bundle::Claim(stub.data(), stub.size());
  ASSERT_NE(container, nullptr);
  EXPECT_STREQ(container->system, GetParam().name);
  EXPECT_EQ(container->format, GetParam().format);
  // Its first bytes tell, and the stub is taken as one.
  EXPECT_EQ(bundle::Claim(stub.data(), bundle::ClaimBytes), container);
  EXPECT_EQ(&bundle::ClaimStub(stub), container);
  EXPECT_EQ(container->takesBranding, std::string(GetParam().name) == "Windows");

  // An installer of it is its container's too, and no stub.
  bundle::MemoryRows rows = Rows(TableOrder());
  const Bytes installer = Written(GetParam(), rows);
  EXPECT_EQ(bundle::Claim(installer.data(), installer.size()), container);
  EXPECT_EQ(StubRefusal(installer), "already carries a bundle; give the stub without one");
  // A copy of the container writes as the container does.
  const bundle::Container copy = *container;
  bundle::MemoryRows again = Rows(TableOrder());
  Bytes fromCopy;
  bundle::WriteInstaller(copy, stub, again, [&fromCopy](const std::uint8_t* b, std::size_t n) {
    fromCopy.insert(fromCopy.end(), b, b + n);
  });
  EXPECT_EQ(fromCopy, installer);
  // Every byte of the stub counts: one more behind it and it is no stub.
  Bytes longer = stub;
  longer.push_back(0);
  EXPECT_NE(StubRefusal(longer), "");
}

TEST_P(Installer, RowsWrittenInAnyOrderAreReadInTableOrderWhereTheyLie) {
  std::vector<std::size_t> order = TableOrder();
  std::reverse(order.begin(), order.end());
  bundle::MemoryRows rows = Rows(order);
  rows.rows[0].name = "test10";  // a name in lower case is stored upper case
  const Bytes installer = Written(GetParam(), rows);
  const std::vector<bundle::InstallerRow> read =
      bundle::ReadInstaller(installer.data(), installer.size());
  ASSERT_EQ(read.size(), bundle::BundleTable.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    const bundle::InstallerRow& row = read[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(row.table, &bundle::BundleTable[i]);
    EXPECT_EQ(row.stored.type, "FILE");
    EXPECT_EQ(row.stored.name, "TEST" + std::to_string(i + 1));
    ASSERT_LE(row.stored.offset + row.stored.size, installer.size());
    const auto at = installer.begin() + static_cast<long>(row.stored.offset);
    EXPECT_EQ(Bytes(at, at + static_cast<long>(row.stored.size)), RowBytes(i));
  }
}

// Every row carries its digest, and DigestHolds sees a changed byte of any row; a Windows table
// that holds a row's name no more leaves the row without one, which the reader refuses.
TEST_P(Installer, EveryRowCarriesADigestThatHoldsUntilItsBytesChange) {
  bundle::MemoryRows rows = Rows(TableOrder());
  const Bytes installer = Written(GetParam(), rows);
  const std::vector<bundle::InstallerRow> read =
      bundle::ReadInstaller(installer.data(), installer.size());
  EXPECT_TRUE(bundle::CarriesDigests(read));
  for (const bundle::InstallerRow& row : read) {
    SCOPED_TRACE(row.stored.name);
    EXPECT_TRUE(bundle::DigestHolds(installer.data(), row));
    Bytes changed = installer;
    changed[row.stored.offset + row.stored.size / 2] ^= 0x80;
    EXPECT_FALSE(bundle::DigestHolds(changed.data(), row));
  }
  if (std::string(GetParam().name) != "Windows") return;
  const std::string entry = "TEST7";
  Bytes renamed = installer;
  const auto at = std::search(renamed.begin(), renamed.end(), entry.begin(), entry.end());
  ASSERT_NE(at, renamed.end());
  at[4] = '0';  // "TEST0": the table holds TEST7 no more
  EXPECT_EQ(Refusal(renamed), "carries no digest for the row TEST7, though for others");
}

INSTANTIATE_TEST_SUITE_P(Systems, Installer, ::testing::Values(Linux, Windows),
                         [](const auto& info) { return std::string(info.param.name); });

// Version strings: refused for a Linux stub by the interface itself, taken by a Windows stub that
// has a version block.
TEST(InstallerBranding, OnlyAContainerThatTakesBrandingIsGivenIt) {
  bundle::Branding branding;
  branding.versionStrings = {{"CompanyName", "Kranichwerke"}};
  for (const char* stubFile : {LINUX_STUB, BRANDING_STUB}) {
    SCOPED_TRACE(stubFile);
    const Bytes stub = ReadFileBytes(stubFile);
    const bundle::Container& container = bundle::ClaimStub(stub);
    bundle::MemoryRows rows = Rows(TableOrder());
    Bytes out;
    std::string refusal;
    try {
      bundle::WriteInstaller(
          container, stub, rows,
          [&out](const std::uint8_t* b, std::size_t n) { out.insert(out.end(), b, b + n); },
          branding);
    } catch (const bundle::BundleError& e) {
      refusal = e.what();
    }
    if (container.takesBranding) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(Refusal(out), "");
      const std::u16string text = u"Kranichwerke";  // not in the stub
      EXPECT_NE(
          std::search(out.begin(), out.end(), reinterpret_cast<const std::uint8_t*>(text.data()),
                      reinterpret_cast<const std::uint8_t*>(text.data() + text.size())),
          out.end());
    } else {
      EXPECT_EQ(refusal, "is a Linux stub, which takes no icon and no version strings");
      EXPECT_TRUE(out.empty());
    }
  }
}

// The Linux directory's entry of `row` (its place in the directory) in `file`.
std::uint8_t* LinuxEntry(Bytes& file, std::size_t row) {
  namespace lc = bundle::linux_container;
  const char* magic = lc::DirectoryMagic;
  // The last one: the stub's own reader holds the magic too, and the section follows the stub.
  const auto at = std::find_end(file.begin(), file.end(), magic, magic + sizeof lc::DirectoryMagic);
  EXPECT_NE(at, file.end());
  return &*at + lc::DirectoryHeaderSize + row * lc::EntrySize;
}

// Installers whose rows do not make the table's bundle, each refused with one reason, which names
// the row as it is stored (anything but letters, digits and a few marks escaped).
TEST(InstallerRefusals, RowsThatAreNotTheTablesAreRefused) {
  struct Case {
    const char* label;
    System system;
    std::function<Bytes()> make;
    std::string reason;
  };
  const auto written = [](const System& system, std::function<void(bundle::MemoryRows&)> change) {
    return [system, change] {
      bundle::MemoryRows rows = Rows(TableOrder());
      change(rows);
      return Written(system, rows);
    };
  };
  const auto retyped = [&](const char* type) {
    return [type] {
      bundle::MemoryRows rows = Rows(TableOrder());
      Bytes file = Written(Linux, rows);
      std::uint8_t* field = LinuxEntry(file, 3);
      std::memset(field, 0, bundle::linux_container::NameFieldSize);
      std::memcpy(field, type, std::strlen(type));
      return file;
    };
  };
  const std::vector<Case> cases = {
      {"no container", Linux, [] { return Bytes{'!', 'H', 'Z', 'L', 0, 0, 0, 0}; },
       "is not a pre-installer: neither an ELF nor a Windows executable"},
      {"no bundle", Linux, [] { return ReadFileBytes(LINUX_STUB); }, "carries no bundle"},
      {"no bundle", Windows, [] { return ReadFileBytes(WINDOWS_STUB); }, "carries no bundle"},
      {"another type", Linux, retyped("FILX"), "carries a row TEST4 of the type FILX, not FILE"},
      {"a type that would drive the terminal", Linux, retyped("FI\x1b[E"),
       "carries a row TEST4 of the type FI\\x1B[E, not FILE"},
      {"a name of no row", Linux, written(Linux, [](auto& r) { r.rows[9].name = "Test11"; }),
       "carries a row of no bundle, TEST11"},
      {"a name of no row", Windows, written(Windows, [](auto& r) { r.rows[9].name = "Test11"; }),
       "carries a row of no bundle, TEST11"},
      {"a missing row", Linux, written(Linux, [](auto& r) { r.rows.erase(r.rows.begin() + 3); }),
       "lacks the row Test4 (Mailer.ex_)"},
      {"a missing row", Windows,
       written(Windows, [](auto& r) { r.rows.erase(r.rows.begin() + 3); }),
       "lacks the row Test4 (Mailer.ex_)"},
      // The Linux reader refuses a name it holds twice itself; a Windows image holds a name once
      // in each language.
      {"a row twice", Linux, written(Linux, [](auto& r) { r.rows[9].name = "Test3"; }),
       "holds row TEST3 twice"},
      {"a row in two languages", Windows, [] { return ReadFileBytes(DOUBLED_ROW_FIXTURE); },
       "carries the row TEST3 twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.system.name) + ": " + c.label);
    EXPECT_EQ(Refusal(c.make()), c.reason);
  }
}

}  // namespace

namespace {

// The escaping every message and listing uses for text from a file: what passes, and every way a
// byte can fail to be a printable character of valid UTF-8.
TEST(ShownText, EscapesAllButPrintableCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Setup.ex_ Zandro-1", "Setup.ex_ Zandro-1"},
      {"Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80",
       "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"a\\x41", "a\\\\x41"},  // a backslash cannot pose as an escape
      {std::string("\0\t\n\x1b\x7f", 5), "\\x00\\x09\\x0A\\x1B\\x7F"},  // C0 and DEL
      {"\x9b\x80", "\\x9B\\x80"},                    // raw C1, stray continuation bytes
      {"\xc2\x9b\xc2\x85", "\\xC2\\x9B\\xC2\\x85"},  // C1 in UTF-8 (CSI, NEL)
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, the first beyond C1
      {"\xe2\x80\xae\xe2\x80\xa8\xe2\x81\xa6", "\\xE2\\x80\\xAE\\xE2\\x80\\xA8\\xE2\\x81\\xA6"},
      {"\xc0\x80\xe0\x80\xaf", "\\xC0\\x80\\xE0\\x80\\xAF"},  // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // beyond U+10FFFF
      {"\xe2\x82", "\\xE2\\x82"},                             // cut short at the end
      {"\xe2\x82"
       "A",
       "\\xE2\\x82A"},  // cut short by an ASCII byte
      {"\xff\xfe", "\\xFF\\xFE"},
  };
  for (const auto& [stored, shown] : cases) {
    EXPECT_EQ(bundle::ShownText(stored), shown) << shown;
  }
}

}  // namespace
