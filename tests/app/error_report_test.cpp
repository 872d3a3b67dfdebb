// The error box: its text field by field, the period rule, the module name with both delimiters,
// and what an escaped error becomes, shown through the recording fake.
#include "app/error_report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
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

// Throws and catches `error` to get an exception_ptr as a real handler would. The deduced
// parameter type keeps the exact class, so nothing is sliced, and the returned pointer keeps the
// exception object alive after the handler has ended.
std::exception_ptr Raised(auto error) {
  try {
    throw error;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(ErrorReport, EscapedErrorsAsTheBoxShowsThem) {
  // The program's own classes report their own name and text. Of the others, bad_alloc gets a
  // class name and a fixed message in place of its what(), runtime_error keeps its what() under
  // the plain name "Exception", and an int, which has no text, gives an empty message.
  const struct {
    std::exception_ptr error;
    std::string className, message;
  } cases[] = {
      {Raised(platform::EWriteError(platform::kWriteErrorMessage)), "EWriteError",
       "Stream-Write-Fehler "},
      {Raised(platform::EFCreateError(platform::FCreateErrorMessage("/t/a"))), "EFCreateError",
       "Kann Datei /t/a nicht erstellen"},
      {Raised(std::bad_alloc()), "EOutOfMemory", "Zu wenig Arbeitsspeicher"},
      {Raised(std::runtime_error("kaputt")), "Exception", "kaputt"},
      {Raised(42), "Exception", ""},
  };
  for (const auto& c : cases) {
    const app::ErrorFacts facts = app::DescribeError(c.error);
    EXPECT_EQ(facts.ClassName, c.className);
    EXPECT_EQ(facts.Message, c.message);
  }

  fake_platform::State& fake = fake_platform::Reset();
  // The path is built with the delimiter of the platform under test, so that the report can cut it
  // down to "preinstaller" on each. The std::string comes first because a literal plus a char
  // would be pointer arithmetic.
  fake.moduleFileName = std::string("C:") + platform::PathDelimiter + "preinstaller";
  app::ShowErrorReport(Raised(platform::EWriteError(platform::kWriteErrorMessage)));
  // Comparing the whole list also proves that exactly one box was shown. The style is recorded in
  // decimal: 0x2010 is 8192 + 16 = 8208.
  EXPECT_EQ(fake_platform::Lines("MessageBox "),
            std::vector<std::string>{"MessageBox Anwendungsfehler|Exception EWriteError im Modul "
                                     "preinstaller bei 00000000.\nStream-Write-Fehler .|8208"})
      << "title, text and the style 0x2010";
}

TEST(ErrorClasses, TreeAndNames) {
  using namespace platform;
  static_assert(std::is_base_of_v<Exception, EResNotFound>);
  static_assert(std::is_base_of_v<EStreamError, EFCreateError>);
  static_assert(std::is_base_of_v<EFilerError, EWriteError>);
  static_assert(std::is_base_of_v<EStreamError, EFilerError>);
  static_assert(std::is_base_of_v<Exception, EStreamError>);
  static_assert(std::is_base_of_v<Exception, EOutOfMemory>);
  // The two file errors sit on separate branches below EStreamError: a handler for EFilerError
  // catches EWriteError but lets EFCreateError pass.
  static_assert(!std::is_base_of_v<EFilerError, EFCreateError>);
  static_assert(!std::is_base_of_v<EStreamError, EResNotFound>);
  // The class name comes from the object, whatever the static type.
  const EWriteError write("w");
  const Exception& base = write;
  EXPECT_STREQ(base.ClassName(), "EWriteError");
  // The temporary lives until the end of the full expression, so the name is compared while its
  // object still exists.
  EXPECT_STREQ(static_cast<const EStreamError&>(EFCreateError("c")).ClassName(), "EFCreateError");
  EXPECT_STREQ(EOSError("o").ClassName(), "EOSError");
}

}  // namespace
