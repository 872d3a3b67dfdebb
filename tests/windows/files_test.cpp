// The Win32 file and folder calls under Wine: what share mode 0, CREATE_ALWAYS and read-only
// files do, which the callers' error paths rely on.
#include <gtest/gtest.h>

#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// A fresh folder under the temporary folder, removed with what is left in it.
class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep the folders of parallel runs and of different tests apart.
    folder_ = GetTempFolderPath() + "win32-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectory(folder_));
  }
  void TearDown() override {
    // DeleteFileA refuses a read-only file, so the attribute is cleared first, and the folder goes
    // last because it must be empty to be removed. For names that were never created the calls
    // just fail, unchecked.
    for (const std::string& name : created_) {
      ::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileA(name.c_str());
    }
    ::RemoveDirectoryA(folder_.c_str());
  }

  std::string Path(const std::string& name) {
    // Recorded before the file exists, so that TearDown finds it even if the test stops halfway.
    created_.push_back(folder_ + "\\" + name);
    return created_.back();
  }

  // The checks end this helper, not the test that calls it. The handle must be closed here, since
  // share mode 0 would keep the next open out.
  static void Write(const std::string& name, const std::string& content) {
    const FileHandle file =
        CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal);
    ASSERT_GT(file, 0);
    std::uint32_t done = 0;
    ASSERT_TRUE(WriteFile(file, content.data(), static_cast<std::uint32_t>(content.size()), done));
    ASSERT_EQ(done, content.size());
    ASSERT_TRUE(CloseHandle(file));
  }

  static std::string Read(const std::string& name) {
    const FileHandle file = CreateFile(name, GenericRead, 0, OpenExisting, FileAttributeNormal);
    // A text instead of a failure, so that the caller's comparison shows it.
    if (file < 0) return "<cannot open>";
    std::string content;
    char buffer[7];  // several reads for the longer contents
    std::uint32_t done = 0;
    while (ReadFile(file, buffer, sizeof buffer, done) && done > 0) content.append(buffer, done);
    CloseHandle(file);
    return content;
  }

  std::string folder_;
  std::vector<std::string> created_;
};

TEST_F(Win32Files, CreateAlwaysReplacesTheWholeContent) {
  const std::string name = Path("replaced.bin");
  Write(name, "a longer first content");
  // Shorter than the first content, so that a leftover tail would show if the file were
  // overwritten without being cut.
  Write(name, "short");
  EXPECT_EQ(Read(name), "short");
}

TEST_F(Win32Files, ShareModeZeroKeepsEveryOtherOpenOut) {
  const std::string name = Path("held.bin");
  Write(name, "held content");
  const FileHandle held = CreateFile(name, GenericRead, 0, OpenExisting, FileAttributeNormal);
  ASSERT_GT(held, 0);
  // Reading it again and creating it anew (an output that names the input) both fail, and the
  // content stays.
  EXPECT_EQ(CreateFile(name, GenericRead, 0, OpenExisting, FileAttributeNormal), InvalidHandle);
  EXPECT_EQ(CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal),
            InvalidHandle);
  // Must come before Read, which opens the file itself and would be kept out too.
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ(Read(name), "held content");
}

// Wine run by root may write to read-only files, as root may on the host; Windows never does.
bool WineRunByRoot() {
  char value[64];
  const DWORD length = ::GetEnvironmentVariableA("USERNAME", value, sizeof value);
  // With no buffer the call returns the size needed, so above zero means the variable is set. For
  // USERNAME it returned the length copied or, if the buffer was too small, the size needed; a
  // result of 64 or more therefore counts as an empty name and does not match.
  return ::GetEnvironmentVariableA("WINECONFIGDIR", nullptr, 0) > 0 &&
         std::string(value, length < sizeof value ? length : 0) == "root";
}

TEST_F(Win32Files, AReadOnlyFileCannotBeCreatedAnew) {
  if (WineRunByRoot()) GTEST_SKIP() << "Wine run by root ignores the read-only attribute";
  const std::string name = Path("readonly.bin");
  Write(name, "kept");
  // Set after Write, which needs write access to put the content there.
  ASSERT_TRUE(::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal),
            InvalidHandle);
  EXPECT_EQ(Read(name), "kept");
}

TEST_F(Win32Files, MissingInputAndMissingFolderFailToOpen) {
  EXPECT_EQ(CreateFile(Path("absent.bin"), GenericRead, 0, OpenExisting, FileAttributeNormal),
            InvalidHandle);
  EXPECT_EQ(CreateFile(folder_ + "\\no-such-folder\\out.bin", GenericRead | GenericWrite, 0,
                       CreateAlways, FileAttributeNormal),
            InvalidHandle);
}

TEST_F(Win32Files, FlushAndDeleteAPlainFileButNoFolder) {
  const std::string name = Path("flushed.bin");
  const FileHandle file =
      CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal);
  ASSERT_GT(file, 0);
  std::uint32_t done = 0;
  EXPECT_TRUE(WriteFile(file, "x", 1, done));
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  // Deleted after the close, as share mode 0 keeps a deletion out while the handle is open.
  EXPECT_TRUE(DeleteFile(name));
  EXPECT_EQ(GetFileAttributes(name), InvalidFileAttributes);
  EXPECT_FALSE(DeleteFile(folder_));
  EXPECT_NE(GetFileAttributes(folder_) & FileAttributeDirectory, 0u);
}

TEST_F(Win32Files, FolderAttributesAndCreation) {
  const std::string plain = Path("plain.txt");
  Write(plain, "");
  EXPECT_EQ(GetFileAttributes(plain) & FileAttributeDirectory, 0u);
  EXPECT_FALSE(CreateDirectory(plain)) << "a plain file of that name";

  // Not in created_, so the test removes this folder itself; left there, it would keep TearDown
  // from removing the outer one.
  const std::string inner = folder_ + "\\inner";
  EXPECT_TRUE(CreateDirectory(inner));
  EXPECT_NE(GetFileAttributes(inner) & FileAttributeDirectory, 0u);
  EXPECT_FALSE(CreateDirectory(inner)) << "exists already";
  EXPECT_FALSE(CreateDirectory(folder_ + "\\missing\\child")) << "parent missing";
  ::RemoveDirectoryA(inner.c_str());
}

TEST_F(Win32Files, FaultSeamFailsTheChosenCallsAndCountsOpenFiles) {
  using faults::Call;
  const std::string name = Path("seam.bin");
  faults::Reset();
  // Later counts are compared with this one, so that handles open before the test do not matter.
  const int openBefore = faults::OpenFiles();

  // The number tells which call from now on fails, here the next one.
  faults::Inject(Call::CreateFile, 1);
  EXPECT_EQ(CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal),
            InvalidHandle);
  EXPECT_EQ(GetFileAttributes(name), InvalidFileAttributes)
      << "an injected failure creates nothing";

  const FileHandle file =
      CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal);
  ASSERT_GT(file, 0);
  EXPECT_EQ(faults::OpenFiles(), openBefore + 1);

  // A value that no call below gives, so a WriteFile that left it alone would show.
  std::uint32_t done = 99;
  // The third argument caps the bytes: the call reports success with 3 of 6 written, so success
  // alone does not mean that everything was written.
  faults::Inject(Call::WriteFile, 1, 3);  // a short write
  EXPECT_TRUE(WriteFile(file, "abcdef", 6, done));
  EXPECT_EQ(done, 3u);
  faults::Inject(Call::WriteFile, 1);
  EXPECT_FALSE(WriteFile(file, "ghi", 3, done));
  EXPECT_EQ(done, 0u);
  faults::Inject(Call::FlushFileBuffers, 1);
  EXPECT_FALSE(FlushFileBuffers(file));
  // Both the short write and the failed one count.
  EXPECT_EQ(faults::Calls(Call::WriteFile), 2);

  faults::Inject(Call::CloseHandle, 1);
  EXPECT_FALSE(CloseHandle(file));
  EXPECT_EQ(faults::OpenFiles(), openBefore) << "an injected close failure still closes";
  // The short write left abc, and the failed write added nothing of ghi.
  EXPECT_EQ(Read(name), "abc");

  const FileHandle reader = CreateFile(name, GenericRead, 0, OpenExisting, FileAttributeNormal);
  ASSERT_GT(reader, 0);
  char buffer[8];
  faults::Inject(Call::ReadFile, 2, 1);  // the second read is short
  EXPECT_TRUE(ReadFile(reader, buffer, 2, done));
  EXPECT_EQ(done, 2u);
  EXPECT_TRUE(ReadFile(reader, buffer, 8, done));
  EXPECT_EQ(done, 1u);
  EXPECT_TRUE(CloseHandle(reader));

  faults::Inject(Call::DeleteFile, 1);
  // The refused deletion leaves the file in place; TearDown removes it later through the Win32
  // call directly.
  EXPECT_FALSE(DeleteFile(name));
  EXPECT_NE(GetFileAttributes(name), InvalidFileAttributes);
  // Clears the injection state, so that nothing of it reaches the next test.
  faults::Reset();
}

}  // namespace
}  // namespace platform
