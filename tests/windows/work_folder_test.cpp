// The work folder of an elevated run, under Wine, whose processes are all elevated: the
// descriptor the backend builds, a folder that someone else made first, and files in it created
// anew rather than reused.
#include "platform/win32/work_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return ::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known);
}

// Every right through which a file or folder, its contents or its rights can be changed.
constexpr ACCESS_MASK Changing = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                 FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

TEST(WorkFolderSecurity, OnlySystemAndTheAdministratorsMayChangeAnything) {
  const win32::SecurityDescriptor security(win32::WorkFolderSddl);
  ASSERT_NE(security.Get(), nullptr);

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(security.Get(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing may be inherited from the temporary folder";

  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(::GetSecurityDescriptorOwner(security.Get(), &owner, &defaulted));
  ASSERT_NE(owner, nullptr);
  EXPECT_TRUE(IsSid(owner, WinBuiltinAdministratorsSid))
      << "an owner may always change the rights: it must be the Administrators, not the user";

  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(security.Get(), &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl != nullptr) << "a missing DACL lets everyone do everything";
  ACCESS_MASK system = 0, administrators = 0;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, index, &ace));
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE) << "entry " << index;
    EXPECT_EQ(header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
        << "entry " << index << " must reach every file and folder made in the folder";
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (IsSid(sid, WinLocalSystemSid)) {
      system |= allowed->Mask;
    } else if (IsSid(sid, WinBuiltinAdministratorsSid)) {
      administrators |= allowed->Mask;
    } else {
      EXPECT_EQ(allowed->Mask & Changing, 0u) << "entry " << index << " lets someone else write";
    }
  }
  EXPECT_EQ(system & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  EXPECT_EQ(administrators & FILE_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
}

// A work folder path under the temporary folder, named for the test; under Wine the process is
// elevated, elsewhere the tests have nothing to show.
class ElevatedWorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!win32::ProcessIsElevated()) GTEST_SKIP() << "the process is not elevated";
    folder_ = GetTempFolderPath() + "work-folder-" + std::to_string(::GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    UseWorkFolder("");
    for (const std::string& name : created_) ::DeleteFileA(name.c_str());
    ::RemoveDirectoryA(folder_.c_str());
  }

  std::string Path(const std::string& folder, const std::string& name) {
    created_.push_back(folder + "\\" + name);
    return created_.back();
  }

  static bool Write(const std::string& name, const std::string& content) {
    const FileHandle file =
        CreateFile(name, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal);
    if (file < 0) return false;
    std::uint32_t done = 0;
    const bool written =
        WriteFile(file, content.data(), static_cast<std::uint32_t>(content.size()), done);
    return CloseHandle(file) && written && done == content.size();
  }

  static std::string Read(const std::string& name) {
    const FileHandle file = CreateFile(name, GenericRead, 0, OpenExisting, FileAttributeNormal);
    if (file < 0) return "<cannot open>";
    char buffer[64];
    std::uint32_t done = 0;
    const bool read = ReadFile(file, buffer, sizeof buffer, done);
    CloseHandle(file);
    return read ? std::string(buffer, done) : "<cannot read>";
  }

  std::string folder_;
  std::vector<std::string> created_;
};

TEST_F(ElevatedWorkFolder, MadeByTheRunItTakesFiles) {
  UseWorkFolder(folder_);
  ASSERT_TRUE(CreateDirectory(folder_));
  EXPECT_TRUE(Write(Path(folder_, "Setup.exe"), "setup"));
  EXPECT_EQ(Read(folder_ + "\\Setup.exe"), "setup");
}

TEST_F(ElevatedWorkFolder, FromAnEarlierRunItIsTakenOver) {
  ASSERT_TRUE(::CreateDirectoryA(folder_.c_str(), nullptr));
  UseWorkFolder(folder_);
  EXPECT_TRUE(Write(Path(folder_, "Setup.exe"), "setup"));
}

TEST_F(ElevatedWorkFolder, MadeBySomeoneElseAfterItWasNamedItTakesNoFile) {
  // Between the naming and the creation another process makes the folder, with its own rights:
  // the run finds it existing and never creates it, and must not write into it.
  UseWorkFolder(folder_);
  ASSERT_TRUE(::CreateDirectoryA(folder_.c_str(), nullptr));
  const std::string setup = Path(folder_, "Setup.exe");
  EXPECT_LT(CreateFile(setup, GenericRead | GenericWrite, 0, CreateAlways, FileAttributeNormal), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(::GetFileAttributesA(setup.c_str()), INVALID_FILE_ATTRIBUTES);

  // Files elsewhere are not concerned.
  const std::string outside = folder_ + "-outside.txt";
  created_.push_back(outside);
  EXPECT_TRUE(Write(outside, "x"));
}

TEST_F(ElevatedWorkFolder, AFileCreatedAgainIsANewOneNotTheOldOneTruncated) {
  // A file prepared in the folder beforehand, here with a second name outside it: writing the
  // run's file through the old one would write through that second name too.
  ASSERT_TRUE(::CreateDirectoryA(folder_.c_str(), nullptr));
  const std::string setup = Path(folder_, "Setup.exe");
  ASSERT_TRUE(Write(setup, "prepared"));
  const std::string second = folder_ + "-second-name";
  created_.push_back(second);
  ASSERT_TRUE(::CreateHardLinkA(second.c_str(), setup.c_str(), nullptr));

  UseWorkFolder(folder_);
  ASSERT_TRUE(Write(setup, "the run's own"));
  EXPECT_EQ(Read(setup), "the run's own");
  EXPECT_EQ(Read(second), "prepared");
}

}  // namespace
}  // namespace platform
