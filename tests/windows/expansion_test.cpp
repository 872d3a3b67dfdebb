// The file expansion on the Win32 backend: the failures that come from Windows' own rules, where
// the output cannot be created (it names the open input, is a running program, or is held open)
// and what was there stays, next to a run that works.
#include <gtest/gtest.h>

#include <string>

#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/windows_api.h"
#include "tests/support/sha256.h"
#include "tests/support/test_files.h"

namespace expand {
namespace {

using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Expanded length and digest of the reference stream the tests expand.
constexpr const char* Stream = "/vectors/text_licenses.txt.hzl";
constexpr const char* ExpandedSha256 =
    "1021017e9362672c7676616e3b55cd7d4c5b85c7d2c966be8934486bc902fcd4";

class Win32Expansion : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::GetTempFolderPath() + "win32-expansion-" +
              std::to_string(::GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(platform::CreateDirectory(folder_));
    input_ = folder_ + "\\Setup.ex_";
    output_ = folder_ + "\\Setup.exe";
    compressed_ = ReadFileBytes(testing_support::TestDataDir() + Stream);
    WriteFileBytes(input_, compressed_);
  }
  void TearDown() override {
    ::DeleteFileA(input_.c_str());
    ::DeleteFileA(output_.c_str());
    ::RemoveDirectoryA(folder_.c_str());
    EXPECT_EQ(platform::faults::OpenFiles(), 0) << "a file stays open";
  }

  static std::int32_t Expand(const std::string& in, const std::string& out) {
    InFileName = in;
    OutFileName = out;
    return ExpandFile();
  }

  std::string folder_, input_, output_;
  Bytes compressed_;
};

TEST_F(Win32Expansion, ExpandsIntoANewFile) {
  ASSERT_EQ(Expand(input_, output_), 1);
  EXPECT_EQ(testing_support::Sha256Hex(ReadFileBytes(output_)), ExpandedSha256);
}

TEST_F(Win32Expansion, AnOutputNamingTheInputCannotBeCreated) {
  // The input is open without sharing, so creating the same file again fails.
  EXPECT_EQ(Expand(input_, input_), -1);
  EXPECT_EQ(ReadFileBytes(input_), compressed_);
}

TEST_F(Win32Expansion, AnOutputHeldOpenElsewhereStaysAsItWas) {
  const Bytes old = {'o', 'l', 'd'};
  WriteFileBytes(output_, old);
  HANDLE holder = ::CreateFileA(output_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Expand(input_, output_), -1);
  ::CloseHandle(holder);
  EXPECT_EQ(ReadFileBytes(output_), old) << "the old file is neither emptied nor deleted";
}

TEST_F(Win32Expansion, ARunningProgramCannotBeReplaced) {
  // This test program is running: Windows keeps its file from being written.
  const std::string self = platform::GetModuleFileName();
  const std::string before = testing_support::Sha256Hex(ReadFileBytes(self));
  EXPECT_EQ(Expand(input_, self), -1);
  EXPECT_EQ(testing_support::Sha256Hex(ReadFileBytes(self)), before);
}

}  // namespace
}  // namespace expand
