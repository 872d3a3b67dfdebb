// UTF-8 inside, UTF-16 at the system: the shared conversions judged by the system's own
// converter, where it cannot convert a name, and the backend's calls on names outside every code
// page, seen through the system's wide calls. tests/platform/text holds the rest of their tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text/utf16.h"
#include "platform/win32/windows_api.h"

namespace platform::text {
namespace {

// The system's conversions, as an independent judge for well-formed text; "!" when it refuses
// the text.
std::wstring SystemWide(const std::string& text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return text.empty() ? L"" : L"!";
  std::wstring wide(n, L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), n);
  return wide;
}

std::string SystemUtf8(const std::wstring& wide) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string text(n, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
  return text;
}

std::string Utf8(const std::wstring& wide) {
  std::string utf8(Utf8Length(wide.data(), wide.size()), '\0');
  WriteUtf8(wide.data(), wide.size(), utf8.data());
  return utf8;
}

TEST(WideText, AgreesWithTheSystemOnWellFormedText) {
  const std::vector<std::wstring> texts = {
      L"",
      L"C:\\users\\root\\Temp\\",
      L"C:\\users\\\u0141ukasz\\Temp\\",                  // Polish
      L"C:\\users\\\u0410\u043D\u043D\u0430\\Temp\\",     // Russian
      L"C:\\users\\\u82B1\u5B50\\Temp\\",                 // Japanese
      L"C:\\users\\J\u00FCrgen M\u00FC\u00DFig\\Temp\\",  // German
      L"\u007F\u0080\u07FF\u0800\uFFFF",                  // the edges of each length
      L"\U00010000\U0001F600\U0010FFFF",                  // beyond the BMP: surrogate pairs
  };
  for (const std::wstring& wide : texts) {
    const std::string utf8 = Utf8(wide);
    EXPECT_EQ(utf8, SystemUtf8(wide));
    WideText back;
    EXPECT_TRUE(WideFromUtf8(utf8, back));
    EXPECT_EQ(std::wstring(back.view()), wide);
    EXPECT_EQ(std::wstring(back.view()), SystemWide(utf8));
    EXPECT_EQ(back.c_str()[back.size()], L'\0');
  }
}

TEST(WideText, UnpairedSurrogatesComeBackUnchangedWhereTheSystemWouldReplaceThem) {
  // The system's converter makes U+FFFD of each: another name, the one case it must not decide.
  const std::vector<std::wstring> names = {
      std::wstring(L"a") + wchar_t(0xD800) + L"b", std::wstring(L"a") + wchar_t(0xDC00),
      std::wstring(1, wchar_t(0xDBFF)) + wchar_t(0xDBFF) + wchar_t(0xDFFF),  // lone, then a pair
      std::wstring(1, wchar_t(0xDFFF)) + wchar_t(0xD800),                    // low before high
  };
  for (const std::wstring& name : names) {
    WideText back;
    ASSERT_TRUE(WideFromUtf8(Utf8(name), back));
    EXPECT_EQ(std::wstring(back.view()), name);
    EXPECT_NE(SystemUtf8(name), Utf8(name)) << "the system's converter would have done";
  }
}

// The backend's calls on names outside the ANSI code pages, each seen through the system's wide
// calls; a look-alike folder ("Lukasz", where code page 1252 turns "\u0141" into "L") exists
// beside them and stays empty.
TEST(WideText, BackendCallsReachTheRealNames) {
  const std::string base = GetTempFolderPath() + "wide-" + std::to_string(::GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectory(base));
  WideText baseText;
  ASSERT_TRUE(WideFromUtf8(base, baseText));
  const std::wstring baseWide(baseText.view());
  const std::wstring lookAlike = baseWide + L"\\Lukasz";
  ASSERT_TRUE(::CreateDirectoryW(lookAlike.c_str(), nullptr));

  struct Name {
    std::string utf8;
    std::wstring wide;
  };
  const std::vector<Name> names = {
      {"\xC5\x81ukasz", L"\u0141ukasz"},
      {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", L"\u0410\u043D\u043D\u0430"},
      {"\xE8\x8A\xB1\xE5\xAD\x90", L"\u82B1\u5B50"},
      {"J\xC3\xBCrgen", L"J\u00FCrgen"},
  };
  for (const Name& name : names) {
    const std::string folder = base + "\\" + name.utf8;
    const std::wstring folderWide = baseWide + L"\\" + name.wide;
    EXPECT_EQ(GetFileAttributes(folder), InvalidFileAttributes);
    ASSERT_TRUE(CreateDirectory(folder));
    EXPECT_NE(::GetFileAttributesW(folderWide.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributes(folder) & FileAttributeDirectory, 0u);

    const std::string file = folder + "\\Setup.ex_";
    const FileHandle handle =
        CreateFile(file, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal);
    ASSERT_GT(handle, 0);
    std::uint32_t done = 0;
    EXPECT_TRUE(WriteFile(handle, "!HZL", 4, done));
    EXPECT_TRUE(CloseHandle(handle));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(::GetFileAttributesExW((folderWide + L"\\Setup.ex_").c_str(), GetFileExInfoStandard,
                                       &data));
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_EQ(::GetFileAttributesW((folderWide + L"\\Setup.ex_").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(::RemoveDirectoryW(folderWide.c_str()));
  }
  EXPECT_TRUE(::RemoveDirectoryW(lookAlike.c_str())) << "something was made in the look-alike";

  // A name that is no UTF-8 reaches no file, not even one of a similar name.
  EXPECT_LT(CreateFile(base + "\\\xE4rger", GenericRead | GenericWrite, 0, CreateAlways,
                       FileAttributeNormal),
            0);
  EXPECT_TRUE(::RemoveDirectoryW(baseWide.c_str())) << "something was left in the folder";
}

}  // namespace
}  // namespace platform::text
