// The shared UTF-8 and UTF-16 conversions, natively and under Wine: the compiler's own encodings
// (u8"" and u"" literals) judge the well-formed text; every form that is no UTF-8 is refused, the
// overlong ones at each length among them; a name the system gives comes back unchanged.
#include "platform/text/utf16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A request larger than any memory is refused as a value by the sanitizer's allocator too.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace platform::text {
namespace {

// UTF-16 units as the wchar_t text the conversions take, whatever the size of wchar_t.
std::wstring Units(std::u16string_view units) {
  return std::wstring(units.begin(), units.end());
}

std::string Bytes(std::u8string_view text) {
  return std::string(text.begin(), text.end());
}

std::string Utf8(const std::wstring& wide) {
  std::string utf8(Utf8Length(wide.data(), wide.size()), '\0');
  WriteUtf8(wide.data(), wide.size(), utf8.data());
  return utf8;
}

TEST(Utf16, WellFormedTextConvertsBothWaysAsTheCompilerEncodesIt) {
  struct Text {
    std::u8string_view utf8;
    std::u16string_view utf16;
  };
  const Text texts[] = {
      {u8"", u""},
      {u8"C:\\users\\root\\Temp\\", u"C:\\users\\root\\Temp\\"},
      {u8"\u0141ukasz \u0410\u043D\u043D\u0430 \u82B1\u5B50 J\u00FCrgen",
       u"\u0141ukasz \u0410\u043D\u043D\u0430 \u82B1\u5B50 J\u00FCrgen"},
      // The first and the last code point of each length, and beyond the BMP (surrogate pairs).
      {u8"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF",
       u"\u007F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF"},
      {u8"\U00010000\U0001F600\U0010FFFF", u"\U00010000\U0001F600\U0010FFFF"},
  };
  for (const Text& text : texts) {
    const std::string utf8 = Bytes(text.utf8);
    const std::wstring wide = Units(text.utf16);
    SCOPED_TRACE(testing::PrintToString(utf8));
    EXPECT_EQ(Utf8(wide), utf8);
    WideText back;
    ASSERT_TRUE(WideFromUtf8(utf8, back));
    EXPECT_EQ(std::wstring(back.view()), wide);
    EXPECT_EQ(back.c_str()[back.size()], L'\0');
    EXPECT_EQ(std::wstring(SystemName(utf8).view()), wide);
    EXPECT_EQ(std::wstring(DisplayText(utf8).view()), wide);
  }
}

TEST(Utf16, UnpairedSurrogatesComeBackUnchanged) {
  const std::vector<std::wstring> names = {
      Units(u"a") + wchar_t(0xD800) + L"b", Units(u"a") + wchar_t(0xDC00),
      std::wstring{wchar_t(0xDBFF), wchar_t(0xDBFF), wchar_t(0xDFFF)},  // lone, then a pair
      std::wstring{wchar_t(0xDFFF), wchar_t(0xD800)},                   // low before high
  };
  for (const std::wstring& name : names) {
    WideText back;
    ASSERT_TRUE(WideFromUtf8(Utf8(name), back));
    EXPECT_EQ(std::wstring(back.view()), name);
  }
  EXPECT_EQ(Utf8(std::wstring{wchar_t(0xD800)}), "\xED\xA0\x80") << "the code point's own bytes";
}

// Each a form that a careless decoder takes for a name: refused by the conversion, and made into
// a name no file has by SystemName.
TEST(Utf16, RefusesBytesThatAreNoUtf8) {
  const std::string texts[] = {
      "\x80",          // a continuation byte alone
      "a\xC5",         // cut short
      "\xE8\x8A",      // cut short
      "\xC5z",         // no continuation
      "\xC0\xAF",      // overlong '/'
      "\xC1\xBF",      // overlong U+007F, the last one-byte code point
      "\xE0\x80\xAF",  // overlong '/'
      "\xE0\x82\x80",  // overlong U+0080, the first two-byte code point
      "\xE0\x9F\xBF",  // overlong U+07FF, the last two-byte code point
      "a/\xE0\x9F\xBF/b",
      "\xF0\x80\x80\xAF",      // overlong '/'
      "\xF0\x8F\xBF\xBF",      // overlong U+FFFF, the last three-byte code point
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
      "\xFF",
      "\xED\xA0\x80\xED\xB0\x80",  // a pair as two three-byte forms: would read as U+10000
      std::string("a\0b", 3),      // a zero inside would cut the name short
      "\xE4rger",                  // code page 1252, as the A calls took it
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    WideText wide = SystemName("left over");
    EXPECT_FALSE(WideFromUtf8(text, wide));
    EXPECT_EQ(wide.size(), 0u);
    EXPECT_FALSE(wide.OutOfMemory());
    EXPECT_EQ(std::wstring(SystemName(text).view()), L"<");
  }
}

TEST(Utf16, DisplayTextShowsBytesThatAreNoUtf8AsLatin1) {
  EXPECT_EQ(std::wstring(DisplayText("Kein tempor\xC3\xA4rer Ordner").view()),
            Units(u"Kein tempor\u00E4rer Ordner"));
  EXPECT_EQ(std::wstring(DisplayText("tempor\xE4r \xC3\xA4").view()),
            Units(u"tempor\u00E4r \u00C3\u00A4"))
      << "one string, one encoding: all of it as Latin-1";
}

// Lack of memory is a value, never an exception: the text is empty and says so.
TEST(Utf16, AnAllocationThatFailsLeavesAnEmptyTextMarkedOutOfMemory) {
  WideText wide = SystemName("kept");
  EXPECT_FALSE(wide.Allocate(static_cast<std::size_t>(-1) / sizeof(wchar_t) / 2));
  EXPECT_TRUE(wide.OutOfMemory());
  EXPECT_EQ(wide.size(), 0u);
  EXPECT_EQ(wide.c_str()[0], L'\0');
  EXPECT_FALSE(wide.Allocate(static_cast<std::size_t>(-1)));
  EXPECT_TRUE(wide.OutOfMemory());
  ASSERT_TRUE(wide.Allocate(2));
  EXPECT_FALSE(wide.OutOfMemory());
  EXPECT_EQ(std::wstring(wide.view()), std::wstring(2, L'\0'));
}

}  // namespace
}  // namespace platform::text
