// The error box: its text field by field, the period rule, the module name with both delimiters,
// and what an error value becomes, shown through the recording fake.
#include "app/error_report.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "tests/app/fake_platform.h"

namespace {

// The period is added unless the message is empty or already ends in one. Only the very last
// character counts: the blank that ends "Stream-Write-Fehler " is kept and the period follows it,
// while ".." stays as it is.
TEST(ErrorText, FieldsAndThePeriodRule) {
  const struct {
    std::string message, secondLine;
  } cases[] = {
      {"Ressource Test3 nicht gefunden", "Ressource Test3 nicht gefunden."},
      {"Schon mit Punkt.", "Schon mit Punkt."},           // no second period
      {"Stream-Write-Fehler ", "Stream-Write-Fehler ."},  // the period after the blank
      {"", ""},                                           // no message, no period
      {"..", ".."},
  };
  for (const auto& c : cases) {
    // The line break after the address belongs to the fixed text, so the empty message still
    // leaves a first line that ends in one. Address 0 is padded to eight zeros.
    EXPECT_EQ(app::ErrorText("EResNotFound", "preinstaller", 0, c.message),
              "Exception EResNotFound im Modul preinstaller bei 00000000.\n" + c.secondLine)
        << c.message;
  }
  EXPECT_EQ(app::ErrorText("E", "m", 0x00ABCDEF, "x"), "Exception E im Modul m bei 00ABCDEF.\nx.")
      << "eight upper-case hexadecimal digits";
  EXPECT_EQ(app::ErrorText("E", "m", 0xFEDCBA98, ""), "Exception E im Modul m bei FEDCBA98.\n")
      << "every digit, the highest too";
}

TEST(ModuleName, TextAfterTheLastDelimiterAtMost63Characters) {
  EXPECT_EQ(app::ModuleName("/opt/zandro/preinstaller", '/'), "preinstaller");
  EXPECT_EQ(app::ModuleName("C:\\Temp\\Setup_Zandro.exe", '\\'), "Setup_Zandro.exe");
  // The last backslash is the one after "C:", so all of "Temp/x.exe" remains.
  EXPECT_EQ(app::ModuleName("C:\\Temp/x.exe", '\\'), "Temp/x.exe") << "'/' is no delimiter there";
  EXPECT_EQ(app::ModuleName("plain", '/'), "plain");
  const std::string longName(70, 'n');
  // The limit applies to the name after the delimiter; the three characters of "/x/" use up none
  // of the 63.
  EXPECT_EQ(app::ModuleName("/x/" + longName, '/'), std::string(63, 'n'));
}

TEST(ModuleName, The63CountUtf16UnitsAndCutsNoCharacter) {
  struct Case {
    const char* what;
    std::string name;
    std::string expected;
  };
  const std::string l = "\xC5\x82";             // U+0142: one unit, two bytes
  const std::string hana = "\xE8\x8A\xB1";      // U+82B1: one unit, three bytes
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two units, four bytes
  auto times = [](const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  };
  // Each expected name is a count of UTF-16 units, not of bytes: 63 two-byte characters keep 126
  // bytes, 63 three-byte ones 189. 31 pairs take 62 units, which leaves one for "a" and none for
  // "b". The byte 0xE4 announces a three-byte character, but no continuation byte follows, so each
  // one counts as a unit of its own.
  const std::vector<Case> cases = {
      {"two-byte characters", times(l, 70), times(l, 63)},
      {"three-byte characters", times(hana, 64) + ".exe", times(hana, 63)},
      {"a pair does not fit into the last unit", "x" + times(face, 31) + face,
       "x" + times(face, 31)},
      {"pairs fill the 63 with a one-unit character", times(face, 31) + "ab",
       times(face, 31) + "a"},
      {"short names stay whole", l + "ukasz.exe", l + "ukasz.exe"},
      {"a byte that starts no character counts as one", std::string(70, '\xE4'),
       std::string(63, '\xE4')},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::ModuleName("C:\\Temp\\" + c.name, '\\'), c.expected) << c.what;
  }
}

TEST(ErrorReport, ErrorValuesAsTheBoxShowsThem) {
  fake_platform::State& fake = fake_platform::Reset();
  fake.moduleFileName = std::string("C:") + platform::PathDelimiter + "preinstaller";
  const struct {
    platform::Error error;
    std::string text;
  } cases[] = {
      {{platform::EWriteError, platform::kWriteErrorMessage},
       "Exception EWriteError im Modul preinstaller bei 00000000.\nStream-Write-Fehler ."},
      {{platform::EFCreateError, platform::FCreateErrorMessage("/t/a")},
       "Exception EFCreateError im Modul preinstaller bei 00000000.\nKann Datei /t/a nicht "
       "erstellen."},
      {platform::OutOfMemory(),
       "Exception EOutOfMemory im Modul preinstaller bei 00000000.\nZu wenig Arbeitsspeicher."},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    app::ShowErrorReport(c.error);
    expected.push_back("MessageBox Anwendungsfehler|" + c.text + "|8208");
  }
  EXPECT_EQ(fake_platform::Lines("MessageBox "), expected) << "title, text and the style 0x2010";
}

TEST(ErrorClasses, NamesAsTheReportPrintsThem) {
  using namespace platform;
  const std::pair<const char*, const char*> names[] = {
      {EOutOfMemory, "EOutOfMemory"}, {EResNotFound, "EResNotFound"},
      {EStreamError, "EStreamError"}, {EFCreateError, "EFCreateError"},
      {EFilerError, "EFilerError"},   {EWriteError, "EWriteError"},
      {EOSError, "EOSError"},
  };
  for (const auto& [name, spelled] : names) EXPECT_STREQ(name, spelled);
  EXPECT_FALSE(Error{}) << "no class: no error";
  EXPECT_TRUE((Error{EOSError, ""})) << "a class without a message is an error";
}

}  // namespace
