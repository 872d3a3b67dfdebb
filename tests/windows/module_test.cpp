// The own module under Wine: its FILE resources found by name in any case, its file name, and a
// library search that the start-up has restricted to the system folder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"
#include "tests/support/test_files.h"

namespace platform {
namespace {

std::string ResourceBytes(const std::string& name) {
  ResourceHandle resource = FindResource(name, "FILE");
  if (resource == nullptr) return "<not found>";
  const void* loaded = LoadResource(resource);
  if (loaded == nullptr) return "<not loaded>";
  const auto* data = static_cast<const char*>(LockResource(loaded));
  return std::string(data, SizeofResource(resource));
}

TEST(Win32Resources, FoundByNameInAnyCaseWithTheFilesBytes) {
  const testing_support::Bytes file =
      testing_support::ReadFileBytes(testing_support::TestDataDir() + "/vectors/one.bin.hzl");
  const std::string expected(file.begin(), file.end());
  for (const char* name : {"Test1", "TEST1", "test1"})
    EXPECT_EQ(ResourceBytes(name), expected) << name;
}

TEST(Win32Resources, AnEmptyResourceHasSizeZero) {
  ResourceHandle resource = FindResource("Test2", "FILE");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(SizeofResource(resource), 0u);
}

TEST(Win32Resources, MissingNameOrTypeGivesNoHandle) {
  EXPECT_EQ(FindResource("Test3", "FILE"), nullptr);
  EXPECT_EQ(FindResource("Test1", "DATA"), nullptr);
  EXPECT_EQ(LoadResource(nullptr), nullptr);
}

TEST(Win32Module, FileNameIsTheFullPathOfThisProgram) {
  const std::string name = GetModuleFileName();
  ASSERT_GT(name.size(), 3u);
  EXPECT_EQ(name.substr(name.find_last_of('\\') + 1), "win32_platform_tests.exe");
  EXPECT_NE(GetFileAttributes(name), InvalidFileAttributes);
}

TEST(Win32Module, LibrariesBesideTheProgramAreNotLoadedByName) {
  // planted_probe.dll lies beside this program. The start-up restricted the search to the system
  // folder, so the plain name does not find it, while its full path still loads it.
  std::string beside = GetModuleFileName();
  beside.erase(beside.find_last_of('\\') + 1);
  beside += "planted_probe.dll";
  ASSERT_NE(GetFileAttributes(beside), InvalidFileAttributes) << beside;

  EXPECT_EQ(::LoadLibraryA("planted_probe.dll"), nullptr);
  HMODULE byPath = ::LoadLibraryA(beside.c_str());
  EXPECT_NE(byPath, nullptr);
  if (byPath != nullptr) ::FreeLibrary(byPath);
  // The application title is set here only so that the start-up object is part of this program.
  SetApplicationTitle("win32_platform_tests");
}

}  // namespace
}  // namespace platform
