// The temporary-folder request: one buffer of 255 characters, one retry with the size the system
// asks for, and EOSError when no path comes back; then the real GetTempPathA under Wine.
#include "platform/win32/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

// Answers like GetTempPathA from a list of paths, one per request ("" stands for a failure), and
// records the buffer size of every request.
class ScriptedSystem {
 public:
  explicit ScriptedSystem(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  TempPathRequest Request() {
    return [this](std::uint32_t size, char* buffer) -> std::uint32_t {
      sizes_.push_back(size);
      const std::string& path = answers_.at(sizes_.size() - 1);
      if (path.empty()) return 0;
      const auto length = static_cast<std::uint32_t>(path.size());
      if (length >= size) return length + 1;
      std::memcpy(buffer, path.c_str(), length + 1);
      return length;
    };
  }
  const std::vector<std::uint32_t>& Sizes() const { return sizes_; }

 private:
  std::vector<std::string> answers_;
  std::vector<std::uint32_t> sizes_;
};

std::string Folder(std::size_t length) {
  return "C:\\" + std::string(length - 4, 't') + "\\";
}

TEST(TempFolderFrom, AnswersAndRetries) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    std::string expected;
    std::vector<std::uint32_t> sizes;
  };
  const std::vector<Case> cases = {
      {"short path, one request", {"C:\\Temp\\"}, "C:\\Temp\\", {255}},
      {"254 characters still fit", {Folder(254)}, Folder(254), {255}},
      {"255 characters need the retry", {Folder(255), Folder(255)}, Folder(255), {255, 256}},
      {"a long path comes with the size asked for",
       {Folder(300), Folder(300)},
       Folder(300),
       {255, 301}},
      {"no answer, then one", {"", "C:\\Temp\\"}, "C:\\Temp\\", {255, MAX_PATH + 1}},
  };
  for (const Case& c : cases) {
    ScriptedSystem system(c.answers);
    EXPECT_EQ(TempFolderFrom(system.Request()), c.expected) << c.what;
    EXPECT_EQ(system.Sizes(), c.sizes) << c.what;
  }
}

TEST(TempFolderFrom, RaisesEOSErrorWhenTheRetryFailsToo) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;
  };
  const std::vector<Case> cases = {
      {"no answer twice", {"", ""}},
      {"too long, then no answer", {Folder(300), ""}},
      {"the path grew between the requests", {Folder(300), Folder(310)}},
      {"no answer, then too long for the retry buffer", {"", Folder(400)}},
  };
  for (const Case& c : cases) {
    ScriptedSystem system(c.answers);
    try {
      TempFolderFrom(system.Request());
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EOSError& e) {
      EXPECT_STREQ(e.ClassName(), "EOSError") << c.what;
      EXPECT_EQ(e.Message(), "Kein tempor\xE4rer Ordner verf\xFCgbar") << c.what;
    }
    EXPECT_EQ(system.Sizes().size(), 2u) << c.what << ": exactly one retry";
  }
}

// Sets a variable of the process environment for one test and restores it afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    char old[32768];
    const DWORD length = ::GetEnvironmentVariableA(name, old, sizeof old);
    had_ = length > 0 && length < sizeof old;
    if (had_) old_.assign(old, length);
    ::SetEnvironmentVariableA(name, value.c_str());
  }
  ~ScopedEnvironment() { ::SetEnvironmentVariableA(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(GetTempFolderPath, IsTheSystemsFolderWithItsBackslash) {
  char expected[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof expected, expected);
  ASSERT_GT(length, 0u);
  const std::string folder = GetTempFolderPath();
  EXPECT_EQ(folder, std::string(expected, length));
  EXPECT_EQ(folder.back(), '\\');
}

TEST(GetTempFolderPath, ReadsAPathLongerThanTheFirstBuffer) {
  // The system takes TMP as it stands, without looking for the folder: 256 characters plus
  // the backslash it adds do not fit into 255.
  const std::string tmp = "C:\\" + std::string(253, 'x');
  ScopedEnvironment environment("TMP", tmp);
  EXPECT_EQ(GetTempFolderPath(), tmp + "\\");
}

}  // namespace
}  // namespace platform::win32
