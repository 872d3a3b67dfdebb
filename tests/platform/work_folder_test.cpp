// The private work folder: made with mode 0700, made private when others may only read or enter
// it, refused when it is a link, someone else's or writable by others, and never followed through
// a link to its files. And the run's lock in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/posix/seams.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::OpenForWriting;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// Fixture for tests that register a work folder with the platform, a setting that outlives the
// fixture object. work_ only names a folder inside the fresh temp folder; each test creates it or
// plants something there. dir_ has to stay declared before work_, because members are initialised
// in that order and work_ is built from dir_.
class WorkFolder : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so no later test starts with a path whose temp
  // folder is gone.
  void TearDown() override { platform::UseWorkFolder(""); }
  testing_support::TempFolder dir_;
  const std::string work_ = dir_ / "Inst-Setup_Zandro";
};

TEST_F(WorkFolder, MadePrivateWhileItsParentsGetTheOrdinaryMode) {
  // The umask belongs to the whole process, so it is put back before the first ASSERT can return.
  // With 0 in force, the modes checked below are exactly those the backend asked for.
  const mode_t mask = ::umask(0);  // the most permissive mask a user can have
  // Registered before anything is created: this path alone is to come out as 0700, its parent as
  // 0777.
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
         // Set in a separate step because the umask cuts the mode given at creation: under 022 the
         // group's write bit would be lost.
         fs::permissions(work_, static_cast<fs::perms>(0770));
       },
       false, "Der Arbeitsordner " + work_ + " ist für andere Benutzer beschreibbar (Modus 0770)"},
      {"writable by others",
       [&] {
         fs::create_directory(work_);
         // 0703 gives the group nothing and others write and execute, so this case depends on the
         // bits for others alone.
         fs::permissions(work_, static_cast<fs::perms>(0703));
       },
       false, "Der Arbeitsordner " + work_ + " ist für andere Benutzer beschreibbar (Modus 0703)"},
      {"owned by someone else",
       [&] {
         fs::create_directory(work_);
         // With mode 0700 the owner is the only thing left to object to.
         fs::permissions(work_, fs::perms::owner_all);
         ASSERT_EQ(::chown(work_.c_str(), 65534, 65534), 0);
       },
       true, "Der Arbeitsordner " + work_ + " gehört einem anderen Benutzer (UID 65534)"},
      {"a plain file", [&] { WriteFileBytes(work_, {'x'}); }, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    // remove_all deletes a link itself and not its target, so the target folder needs its own
    // removal.
    fs::remove_all(work_);
    fs::remove_all(elsewhere);
    c.plant();
    platform::UseWorkFolder(work_);
    // A link to a folder still reports as a directory here, so the attributes alone do not show
    // that the folder will be refused.
    EXPECT_EQ(platform::GetFileAttributes(work_) == platform::FileAttributeDirectory,
              std::string(c.name) != "a plain file");
    // Also shows that the reason from the previous case is gone once the folder is registered
    // again. The open below is what triggers the check.
    EXPECT_EQ(platform::DescribeWorkFolderRefusal(), "") << "nothing is known before the check";
    EXPECT_LT(OpenForWriting(work_ + "/Zandro.ex_"), 0);
    EXPECT_EQ(platform::DescribeWorkFolderRefusal(), c.why);
    EXPECT_FALSE(fs::exists(elsewhere + "/Zandro.ex_"));
    // is_directory follows links, so the link case enters too and old.txt lands in `elsewhere`;
    // only the plain file is skipped.
    if (fs::is_directory(work_)) {
      WriteFileBytes(work_ + "/old.txt", {'o'});
      EXPECT_FALSE(platform::DeleteFile(work_ + "/old.txt"));
      EXPECT_TRUE(fs::exists(work_ + "/old.txt"));
      fs::remove(work_ + "/old.txt");
      EXPECT_TRUE(fs::is_empty(fs::canonical(work_)));
    }
  }
}

// A folder of one's own that others may read or enter, as an older build or the user left it, is
// made private at its first file; every file found in it is made anew, under the same name,
// rather than emptied in place, while a read-only one stays refused and files the run made
// itself are opened as they are.
TEST_F(WorkFolder, FolderOpenToOthersIsMadePrivateAndItsFilesMadeAnew) {
  for (const int mode : {0755, 0750, 0711, 0705}) {
    SCOPED_TRACE(mode);
    fs::remove_all(work_);
    fs::create_directory(work_);
    WriteFileBytes(work_ + "/Setup.exe", {'o', 'l', 'd'});
    WriteFileBytes(work_ + "/Setup.lst", {'r', 'o'});
    fs::permissions(work_ + "/Setup.lst", fs::perms::owner_read);
    fs::permissions(work_, static_cast<fs::perms>(mode));
    struct stat found {};
    ASSERT_EQ(::stat((work_ + "/Setup.exe").c_str(), &found), 0);
    // Held open since the folder was open, as another user's descriptor would be.
    const int oldFile = ::open((work_ + "/Setup.exe").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);

    platform::UseWorkFolder(work_);
    const platform::FileHandle handle = OpenForWriting(work_ + "/Setup.exe");
    ASSERT_GT(handle, 0);
    EXPECT_EQ(fs::status(work_).permissions(), fs::perms::owner_all);
    EXPECT_EQ(platform::DescribeWorkFolderRefusal(), "");
    std::uint32_t done = 0;
    EXPECT_TRUE(platform::WriteFile(handle, "new", 3, done));
    EXPECT_TRUE(platform::CloseHandle(handle));
    struct stat made {};
    ASSERT_EQ(::stat((work_ + "/Setup.exe").c_str(), &made), 0);
    EXPECT_NE(made.st_ino, found.st_ino) << "the found file was emptied in place";
    EXPECT_EQ(ReadFileBytes(work_ + "/Setup.exe"), (Bytes{'n', 'e', 'w'}));
    char oldBytes[4] = {};
    EXPECT_EQ(::pread(oldFile, oldBytes, sizeof oldBytes, 0), 3);
    EXPECT_STREQ(oldBytes, "old") << "the old file was touched";
    ::close(oldFile);

    EXPECT_LT(OpenForWriting(work_ + "/Setup.lst"), 0) << "a read-only file was replaced";
    EXPECT_EQ(ReadFileBytes(work_ + "/Setup.lst"), (Bytes{'r', 'o'}));
    const platform::FileHandle reread =
        platform::CreateFile(work_ + "/Setup.exe", platform::GenericRead, 0, platform::OpenExisting,
                             platform::FileAttributeNormal);
    EXPECT_GT(reread, 0);
    platform::CloseHandle(reread);
    fs::permissions(work_ + "/Setup.lst", fs::perms::owner_all);
  }
}

// A folder open to others that cannot be made private (here on a read-only mount, in a mount
// namespace of a child process of its own) is refused, and the report says why.
TEST_F(WorkFolder, FolderOpenToOthersThatCannotBeMadePrivateIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace";
  fs::create_directory(work_);
  WriteFileBytes(work_ + "/Setup.exe", {'o', 'l', 'd'});
  fs::permissions(work_, static_cast<fs::perms>(0755));
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    const char* folder = work_.c_str();
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder, folder, nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      ::_exit(2);
    }
    platform::UseWorkFolder(work_);
    const bool refused = OpenForWriting(work_ + "/Setup.exe") < 0;
    const std::string why = platform::DescribeWorkFolderRefusal();
    const bool told =
        ::write(report[1], why.data(), why.size()) == static_cast<ssize_t>(why.size());
    ::_exit(refused && told ? 0 : 1);
  }
  ::close(report[1]);
  std::string why;
  char buffer[256];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) why.append(buffer, n);
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "no read-only mount";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the folder was used";
  EXPECT_EQ(why, "Der Arbeitsordner " + work_ + " ist für andere Benutzer zugänglich (Modus 0755)");
  EXPECT_EQ(ReadFileBytes(work_ + "/Setup.exe"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(WorkFolder, LinksInsideTheFolderAreNotFollowed) {
  platform::UseWorkFolder(work_);
  ASSERT_TRUE(platform::CreateDirectory(work_));
  const std::string outside = dir_ / "outside.txt";
  const Bytes old = {'o', 'u', 't'};
  WriteFileBytes(outside, old);
  fs::create_symlink(outside, work_ + "/Setup.exe");

  EXPECT_LT(OpenForWriting(work_ + "/Setup.exe"), 0);
  // Reading is refused like writing, even though the link's target exists.
  EXPECT_LT(platform::CreateFile(work_ + "/Setup.exe", platform::GenericRead, 0,
                                 platform::OpenExisting, platform::FileAttributeNormal),
            0);
  // The link itself is not removed either, as the last check confirms.
  EXPECT_FALSE(platform::DeleteFile(work_ + "/Setup.exe"));
  EXPECT_EQ(ReadFileBytes(outside), old);
  EXPECT_TRUE(fs::is_symlink(work_ + "/Setup.exe"));

  // Outside the work folder a link is followed as usual.
  fs::create_symlink(outside, dir_ / "link.txt");
  const platform::FileHandle viaLink = OpenForWriting(dir_ / "link.txt");
  EXPECT_GT(viaLink, 0);
  platform::CloseHandle(viaLink);
  // Size 0 proves that the open went through the link and emptied the three bytes of the target.
  EXPECT_EQ(fs::file_size(outside), 0u);
}

// What a racing process puts in place of a work-folder file in the moment between the backend's
// check of the name and its open: once, replacing whatever is there.
struct Planting {
  enum Kind { LinkToVictim, PlainFile } kind = LinkToVictim;
  std::string victim;
  bool done = false;
};
// The hook is handed only a folder descriptor and a name, so the test passes its instructions, and
// learns whether the hook ran, through this global.
Planting planting;

void PlantOnce(int dir, const char* name) {
  if (planting.done) return;
  // Set before planting, so a further call of the hook leaves the planted entry alone. The unlink
  // result is ignored because two of the cases have no file to remove.
  planting.done = true;
  ::unlinkat(dir, name, 0);
  if (planting.kind == Planting::LinkToVictim) {
    ASSERT_EQ(::symlinkat(planting.victim.c_str(), dir, name), 0);
  } else {
    // O_EXCL makes this fail if the name is still taken, so the file is certain to be a new one.
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // Without truncation, writing "new" over this text would leave "newnted, and longer..." and
    // the final comparison would fail.
    const std::string text = "planted, and longer than what the run writes";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
}

// A link planted there is never followed: the file outside stays as it was. A file planted
// where none was is opened as an existing file, emptied, and holds exactly what the run wrote.
TEST_F(WorkFolder, WhatIsPlantedBetweenCheckAndOpenIsNotFollowedOrKept) {
  const struct {
    const char* name;
    bool existing;  // a file of the name is there at the check
    Planting::Kind kind;
  } cases[] = {
      {"an existing file swapped for a link", true, Planting::LinkToVictim},
      {"a link where no file was", false, Planting::LinkToVictim},
      {"a file where none was", false, Planting::PlainFile},
  };
  const std::string victim = dir_ / "victim.txt";
  const Bytes victimBytes = {'m', 'i', 'n', 'e'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work_);
    WriteFileBytes(victim, victimBytes);
    platform::UseWorkFolder(work_);
    ASSERT_TRUE(platform::CreateDirectory(work_));
    const std::string file = work_ + "/Setup.exe";
    if (c.existing) WriteFileBytes(file, {'o', 'l', 'd'});
    // Resets `done` as well, otherwise the hook would do nothing from the second case on.
    planting = Planting{c.kind, victim, false};
    platform::posix::seams::SetNameCheckedHook(PlantOnce);
    const platform::FileHandle handle = OpenForWriting(file);
    platform::posix::seams::SetNameCheckedHook(nullptr);
    EXPECT_TRUE(planting.done) << "the seam was not reached";
    // If a link were wrongly followed, this write would reach the victim and the comparison below
    // would catch it.
    if (handle > 0) {
      std::uint32_t done = 0;
      EXPECT_TRUE(platform::WriteFile(handle, "new", 3, done));
      EXPECT_TRUE(platform::CloseHandle(handle));
    }
    EXPECT_EQ(ReadFileBytes(victim), victimBytes) << "written through the link";
    if (c.kind == Planting::PlainFile) {
      EXPECT_GT(handle, 0);
      EXPECT_EQ(ReadFileBytes(file), (Bytes{'n', 'e', 'w'})) << "the planted bytes stayed";
    } else {
      EXPECT_LT(handle, 0);
      EXPECT_TRUE(fs::is_symlink(file)) << "the link was not left alone";
    }
  }
}

// The run's lock is its lock file, never the folder, which another may have opened while it was
// open to others; a lock file that others could open once is made anew. The lock holds against
// every other open of the file, is not inherited by a started program, and goes with the run.
TEST_F(WorkFolder, LockIsTakenOnALockFileThatOnlyTheUserCanOpen) {
  ASSERT_TRUE(fs::create_directory(work_));
  fs::permissions(work_, fs::perms::owner_all);
  const std::string lock = work_ + "/.lock";
  WriteFileBytes(lock, {});
  fs::permissions(lock, static_cast<fs::perms>(0644));
  struct stat found {};
  ASSERT_EQ(::stat(lock.c_str(), &found), 0);
  // Held as another user could hold them: the folder itself, and the lock file found readable.
  const int folder = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int old = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(folder, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::flock(old, LOCK_EX | LOCK_NB), 0);

  platform::UseWorkFolder(work_);
  EXPECT_TRUE(platform::LockWorkFolder(work_)) << "waited for a lock that others hold";
  struct stat made {};
  ASSERT_EQ(::stat(lock.c_str(), &made), 0);
  EXPECT_NE(made.st_ino, found.st_ino) << "the lock file others could open was kept";
  EXPECT_EQ(made.st_mode & 07777, 0600u);
  bool closedOnExec = false;
  for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(fd.path(), error) != fs::path(lock)) continue;
    const int number = std::stoi(fd.path().filename().string());
    closedOnExec = (::fcntl(number, F_GETFD) & FD_CLOEXEC) != 0;
  }
  EXPECT_TRUE(closedOnExec) << "the lock's descriptor would pass to the second stage";
  const int other = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock does not hold";
  platform::UseWorkFolder("");
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock stayed";
  ::close(other);
  ::close(old);
  ::close(folder);
}

}  // namespace
