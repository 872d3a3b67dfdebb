// The temporary-folder request: one buffer of 255 UTF-16 units, one retry with the size the
// system asks for, and no folder when no path comes back; then the real GetTempPathW under Wine.
#include "platform/win32/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

// Answers like GetTempPathW from a list of paths, one per request (L"" stands for a failure),
// and records the buffer size of every request.
class ScriptedSystem {
 public:
  explicit ScriptedSystem(std::vector<std::wstring> answers) : answers_(std::move(answers)) {}

  TempPathRequest Request() {
    return {[](void* system, std::uint32_t size, wchar_t* buffer) {
              return static_cast<ScriptedSystem*>(system)->Answer(size, buffer);
            },
            this};
  }
  std::uint32_t Answer(std::uint32_t size, wchar_t* buffer) {
    sizes_.push_back(size);
    const std::wstring& path = answers_.at(sizes_.size() - 1);
    if (path.empty()) return 0;
    const auto length = static_cast<std::uint32_t>(path.size());
    if (length >= size) return length + 1;
    std::wmemcpy(buffer, path.c_str(), length + 1);
    return length;
  }
  const std::vector<std::uint32_t>& Sizes() const { return sizes_; }

 private:
  std::vector<std::wstring> answers_;
  std::vector<std::uint32_t> sizes_;
};

// A folder path of `length` UTF-16 units made of `fill`, one unit (or a pair) at a time, and its
// UTF-8 form.
struct Path {
  std::wstring wide;
  std::string utf8;
};
Path Folder(std::size_t length, const std::wstring& fill = L"t", const std::string& fill8 = "t") {
  Path path{L"C:\\", "C:\\"};
  while (path.wide.size() + fill.size() <= length - 1) path.wide += fill, path.utf8 += fill8;
  while (path.wide.size() < length - 1) path.wide += L't', path.utf8 += 't';
  path.wide += L'\\';
  path.utf8 += '\\';
  return path;
}

TEST(TempFolderFrom, AnswersAndRetries) {
  struct Case {
    const char* what;
    std::vector<std::wstring> answers;
    std::string expected;
    std::vector<std::uint32_t> sizes;
  };
  // The limits count UTF-16 units: "\u0141" is one unit and two UTF-8 bytes, U+1F600 two units
  // (a surrogate pair) and four bytes.
  const Path polish = Folder(254, L"\u0141", "\xC5\x81");
  const Path polishTooLong = Folder(255, L"\u0141", "\xC5\x81");
  const Path pairs = Folder(254, L"\U0001F600", "\xF0\x9F\x98\x80");
  const std::vector<Case> cases = {
      {"short path, one request", {L"C:\\Temp\\"}, "C:\\Temp\\", {255}},
      {"Polish user",
       {L"C:\\users\\\u0141ukasz\\Temp\\"},
       "C:\\users\\\xC5\x81ukasz\\Temp\\",
       {255}},
      {"254 characters still fit", {Folder(254).wide}, Folder(254).utf8, {255}},
      {"254 units of two-byte characters still fit", {polish.wide}, polish.utf8, {255}},
      {"254 units of surrogate pairs still fit", {pairs.wide}, pairs.utf8, {255}},
      {"255 characters need the retry",
       {Folder(255).wide, Folder(255).wide},
       Folder(255).utf8,
       {255, 256}},
      {"255 units of two-byte characters need the retry",
       {polishTooLong.wide, polishTooLong.wide},
       polishTooLong.utf8,
       {255, 256}},
      {"a long path comes with the size asked for",
       {Folder(300).wide, Folder(300).wide},
       Folder(300).utf8,
       {255, 301}},
      {"no answer, then one", {L"", L"C:\\Temp\\"}, "C:\\Temp\\", {255, MAX_PATH + 1}},
  };
  for (const Case& c : cases) {
    ScriptedSystem system(c.answers);
    EXPECT_EQ(TempFolderFrom(system.Request()), c.expected) << c.what;
    EXPECT_EQ(system.Sizes(), c.sizes) << c.what;
  }
}

// No folder: the main sequence reports it as EOSError (tests/app/main_sequence_test.cpp).
TEST(TempFolderFrom, GivesNoFolderWhenTheRetryFailsToo) {
  struct Case {
    const char* what;
    std::vector<std::wstring> answers;
  };
  const std::vector<Case> cases = {
      {"no answer twice", {L"", L""}},
      {"too long, then no answer", {Folder(300).wide, L""}},
      {"the path grew between the requests", {Folder(300).wide, Folder(310).wide}},
      {"no answer, then too long for the retry buffer", {L"", Folder(400).wide}},
  };
  for (const Case& c : cases) {
    ScriptedSystem system(c.answers);
    EXPECT_EQ(TempFolderFrom(system.Request()), "") << c.what;
    EXPECT_EQ(system.Sizes().size(), 2u) << c.what << ": exactly one retry";
  }
}

// Sets a variable of the process environment for one test and restores it afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    std::vector<wchar_t> old(32768);
    const DWORD length = ::GetEnvironmentVariableW(name, old.data(), old.size());
    had_ = length > 0 && length < old.size();
    if (had_) old_.assign(old.data(), length);
    ::SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

TEST(GetTempFolderPath, IsTheSystemsFolderWithItsBackslash) {
  char expected[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof expected, expected);
  ASSERT_GT(length, 0u);
  const std::string folder = GetTempFolderPath();
  EXPECT_EQ(folder, std::string(expected, length)) << "an ASCII folder as the A call gives it";
  EXPECT_EQ(folder.back(), '\\');
}

TEST(GetTempFolderPath, NamesOutsideTheCodePageComeAsUtf8) {
  // The A call gives look-alikes for these ("Lukasz", "????"); the folder must be the real one.
  struct Case {
    std::wstring tmp;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {L"C:\\users\\\u0141ukasz\\Temp", "C:\\users\\\xC5\x81ukasz\\Temp\\"},
      {L"C:\\users\\\u0410\u043D\u043D\u0430\\Temp",
       "C:\\users\\\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0\\Temp\\"},
      {L"C:\\users\\\u82B1\u5B50\\Temp", "C:\\users\\\xE8\x8A\xB1\xE5\xAD\x90\\Temp\\"},
  };
  for (const Case& c : cases) {
    ScopedEnvironment environment(L"TMP", c.tmp);
    EXPECT_EQ(GetTempFolderPath(), c.expected);
  }
}

TEST(GetTempFolderPath, ReadsAPathLongerThanTheFirstBuffer) {
  // The system takes TMP as it stands, without looking for the folder: 256 characters plus
  // the backslash it adds do not fit into 255.
  const std::wstring tmp = L"C:\\" + std::wstring(253, L'x');
  ScopedEnvironment environment(L"TMP", tmp);
  EXPECT_EQ(GetTempFolderPath(), "C:\\" + std::string(253, 'x') + "\\");
}

}  // namespace
}  // namespace platform::win32
