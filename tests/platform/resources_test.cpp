// Resources of the own module: found by name and type without regard to case, and used where the
// loaded executable keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/platform/mapping.h"
#include "tests/support/test_files.h"

namespace {

TEST(Resources, FoundInAnyCaseAndUsedInPlace) {
  const testing_support::Bytes expected = testing_support::ReadFileBytes(
      testing_support::TestDataDir() + "/vectors/text_de_cp1252.txt.hzl");
  const platform::ResourceHandle upper = platform::FindResource("TEST1", "FILE");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(platform::FindResource("test1", "file"), upper);
  EXPECT_EQ(platform::FindResource("Test1", "File"), upper);
  EXPECT_EQ(platform::SizeofResource(upper), expected.size());

  const void* loaded = platform::LoadResource(upper);
  ASSERT_NE(loaded, nullptr);
  const void* data = platform::LockResource(loaded);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
  EXPECT_EQ(platform::LockResource(platform::LoadResource(upper)), data) << "never a copy";
  EXPECT_EQ(testing_support::MappingOf(data).file, platform::GetModuleFileName())
      << "read-only data of the executable";
}

TEST(Resources, NamesTypesAndEmptyOnes) {
  EXPECT_EQ(platform::FindResource("TEST", "FILE"), nullptr) << "no prefix match";
  EXPECT_EQ(platform::FindResource("TEST10", "FILE"), nullptr);
  EXPECT_EQ(platform::FindResource("TEST1", "DATA"), nullptr) << "the type must match";
  EXPECT_EQ(platform::FindResource("", "FILE"), nullptr);
  EXPECT_EQ(platform::LoadResource(nullptr), nullptr);
  EXPECT_EQ(platform::SizeofResource(nullptr), 0u);

  const platform::ResourceHandle empty = platform::FindResource("Nothing", "DATA");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(platform::SizeofResource(empty), 0u);
  EXPECT_NE(platform::LockResource(platform::LoadResource(empty)), nullptr);
  EXPECT_NE(platform::FindResource("nothing", "data"), platform::FindResource("TEST1", "FILE"));
}

}  // namespace
