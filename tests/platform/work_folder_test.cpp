// The private work folder: made with mode 0700, refused when it is a link, someone else's or
// writable by others, and never followed through a link to its files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::OpenForWriting;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

class WorkFolder : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseWorkFolder(""); }
  testing_support::TempFolder dir_;
  const std::string work_ = dir_ / "Inst-Setup_Zandro";
};

TEST_F(WorkFolder, MadePrivateWhileItsParentsGetTheOrdinaryMode) {
  const mode_t mask = ::umask(0);  // the most permissive mask a user can have
  platform::UseWorkFolder(dir_ / "parent/Inst-Setup_Zandro");
  const bool parentMade = platform::CreateDirectory(dir_ / "parent");
  const bool workMade = platform::CreateDirectory(dir_ / "parent/Inst-Setup_Zandro");
  ::umask(mask);
  ASSERT_TRUE(parentMade && workMade);
  EXPECT_EQ(fs::status(dir_ / "parent").permissions(), fs::perms::all);
  EXPECT_EQ(fs::status(dir_ / "parent/Inst-Setup_Zandro").permissions(), fs::perms::owner_all);

  const std::string file = dir_ / "parent/Inst-Setup_Zandro/Zandro.ex_";
  const platform::FileHandle handle = OpenForWriting(file);
  ASSERT_GT(handle, 0);
  std::uint32_t done = 0;
  EXPECT_TRUE(platform::WriteFile(handle, "data", 4, done));
  platform::CloseHandle(handle);
  EXPECT_EQ(ReadFileBytes(file), (Bytes{'d', 'a', 't', 'a'}));
  EXPECT_TRUE(platform::DeleteFile(file));
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(WorkFolder, PlantedOrSharedFolderIsRefusedAndNothingIsWrittenThroughIt) {
  const std::string elsewhere = dir_ / "elsewhere";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool needsRoot;
    std::string why;  // what the report is told
  } cases[] = {
      {"a link to another folder",
       [&] {
         fs::create_directory(elsewhere);
         fs::create_directory_symlink(elsewhere, work_);
       },
       false, "Der Arbeitsordner " + work_ + " ist ein symbolischer Link"},
      {"writable by the group",
       [&] {
         fs::create_directory(work_);
         fs::permissions(work_, static_cast<fs::perms>(0770));
       },
       false, "Der Arbeitsordner " + work_ + " ist für andere Benutzer beschreibbar (Modus 0770)"},
      {"writable by others",
       [&] {
         fs::create_directory(work_);
         fs::permissions(work_, static_cast<fs::perms>(0703));
       },
       false, "Der Arbeitsordner " + work_ + " ist für andere Benutzer beschreibbar (Modus 0703)"},
      {"owned by someone else",
       [&] {
         fs::create_directory(work_);
         fs::permissions(work_, fs::perms::owner_all);
         ASSERT_EQ(::chown(work_.c_str(), 65534, 65534), 0);
       },
       true, "Der Arbeitsordner " + work_ + " gehört einem anderen Benutzer (UID 65534)"},
      {"a plain file", [&] { WriteFileBytes(work_, {'x'}); }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    fs::remove_all(work_);
    fs::remove_all(elsewhere);
    c.plant();
    platform::UseWorkFolder(work_);
    EXPECT_EQ(platform::GetFileAttributes(work_) == platform::FileAttributeDirectory,
              std::string(c.name) != "a plain file");
    EXPECT_EQ(platform::DescribeWorkFolderRefusal(), "") << "nothing is known before the check";
    EXPECT_LT(OpenForWriting(work_ + "/Zandro.ex_"), 0);
    EXPECT_EQ(platform::DescribeWorkFolderRefusal(), c.why);
    EXPECT_FALSE(fs::exists(elsewhere + "/Zandro.ex_"));
    if (fs::is_directory(work_)) {
      WriteFileBytes(work_ + "/old.txt", {'o'});
      EXPECT_FALSE(platform::DeleteFile(work_ + "/old.txt"));
      EXPECT_TRUE(fs::exists(work_ + "/old.txt"));
      fs::remove(work_ + "/old.txt");
      EXPECT_TRUE(fs::is_empty(fs::canonical(work_)));
    }
  }
}

TEST_F(WorkFolder, LinksInsideTheFolderAreNotFollowed) {
  platform::UseWorkFolder(work_);
  ASSERT_TRUE(platform::CreateDirectory(work_));
  const std::string outside = dir_ / "outside.txt";
  const Bytes old = {'o', 'u', 't'};
  WriteFileBytes(outside, old);
  fs::create_symlink(outside, work_ + "/Setup.exe");

  EXPECT_LT(OpenForWriting(work_ + "/Setup.exe"), 0);
  EXPECT_LT(platform::CreateFile(work_ + "/Setup.exe", platform::GenericRead, 0,
                                 platform::OpenExisting, platform::FileAttributeNormal),
            0);
  EXPECT_FALSE(platform::DeleteFile(work_ + "/Setup.exe"));
  EXPECT_EQ(ReadFileBytes(outside), old);
  EXPECT_TRUE(fs::is_symlink(work_ + "/Setup.exe"));

  // Outside the work folder a link is followed as usual.
  fs::create_symlink(outside, dir_ / "link.txt");
  const platform::FileHandle viaLink = OpenForWriting(dir_ / "link.txt");
  EXPECT_GT(viaLink, 0);
  platform::CloseHandle(viaLink);
  EXPECT_EQ(fs::file_size(outside), 0u);
}

}  // namespace
