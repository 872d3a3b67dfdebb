// ExtractResource on the real platform layer, with rows carried by this test program: names in any
// case, replacing files, the three errors and what each leaves on disk.
#include "app/extract_resource.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/error_report.h"
#include "platform/errors.h"
#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The file behind the resource TEST1 (see CMakeLists.txt).
Bytes Test1Bytes() {
  // Read afresh on each call, so a test compares against the bytes on disk, whose size is the
  // 65694 that the last test counts on.
  return ReadFileBytes(testing_support::TestDataDir() + "/vectors/random_64k.bin.hzl");
}

// Another process holding `name` open without sharing until the object goes.
class HolderProcess {
 public:
  explicit HolderProcess(const std::string& name) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);  // else the read below never sees the end
      const platform::FileHandle file = platform::CreateFile(
          name, platform::GenericRead, 0, platform::OpenExisting, platform::FileAttributeNormal);
      const char state = file > 0 ? 'y' : 'n';
      (void)!::write(ready[1], &state, 1);
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    // The child's answer, or the end of the pipe if it died first: however long it takes.
    char state = 'n';
    if (::read(ready[0], &state, 1) == 1) holding_ = state == 'y';
    ::close(ready[0]);
  }
  HolderProcess(const HolderProcess&) = delete;
  HolderProcess& operator=(const HolderProcess&) = delete;
  ~HolderProcess() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

class ExtractResource : public testing_support::FaultSeamTest {
 protected:
  // Runs ExtractResource and returns the error's class name and message ("" when none).
  static std::pair<std::string, std::string> Failure(const std::string& type,
                                                     const std::string& name,
                                                     const std::string& file) {
    const platform::Error e = app::ExtractResource(type, name, file);
    if (!e) return {};
    return {e.ClassName, e.Message};
  }
  testing_support::TempFolder dir_;
};

TEST_F(ExtractResource, NameAndTypeInAnyMixOfCases) {
  const Bytes expected = Test1Bytes();
  for (const char* name : {"Test1", "test1", "TEST1", "tEsT1"}) {
    const std::string file = dir_ / name;
    EXPECT_FALSE(app::ExtractResource("FILE", name, file));
    EXPECT_EQ(ReadFileBytes(file), expected) << name;
  }
  EXPECT_FALSE(app::ExtractResource("file", "Test1", dir_ / "lower-type"));
  EXPECT_EQ(ReadFileBytes(dir_ / "lower-type"), expected);
}

TEST_F(ExtractResource, ReplacesALongerFileWithOneWrite) {
  const std::string file = dir_ / "Zandro.ex_";
  WriteFileBytes(file, Bytes(200000, 0x5A));
  platform::faults::Reset();
  EXPECT_FALSE(app::ExtractResource("FILE", "Test1", file));
  EXPECT_EQ(ReadFileBytes(file), Test1Bytes()) << "the old tail must be gone";
  EXPECT_EQ(platform::faults::Calls(Call::WriteFile), 1) << "one write of the whole resource";
}

TEST_F(ExtractResource, ZeroSizeResourceGivesAnEmptyFileWithoutAWrite) {
  const std::string file = dir_ / "empty";
  WriteFileBytes(file, Bytes(10, 1));
  platform::faults::Reset();
  EXPECT_FALSE(app::ExtractResource("FILE", "Empty", file));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(platform::faults::Calls(Call::WriteFile), 0);
}

TEST_F(ExtractResource, MissingResourceTouchesNoFile) {
  const std::string file = dir_ / "kept";
  const Bytes old = {'o', 'l', 'd'};
  WriteFileBytes(file, old);
  platform::faults::Reset();
  EXPECT_EQ(
      Failure("FILE", "Test9", dir_ / "new"),
      std::make_pair(std::string("EResNotFound"), std::string("Ressource Test9 nicht gefunden")))
      << "the name as passed, not as stored";
  // One character more than a stored name, so a lookup that compared only the beginning would
  // wrongly find it.
  EXPECT_EQ(Failure("FILE", "Test1x", file).first, "EResNotFound");
  EXPECT_EQ(Failure("DATA", "Test1", file).first, "EResNotFound") << "the type counts too";
  // The one lookup here that succeeds. It overwrites the file and accounts for the single
  // CreateFile counted below, which shows that the failed lookups end before any file is opened.
  EXPECT_EQ(Failure("FILE", "Other", file).first, "");
  EXPECT_EQ(platform::faults::Calls(Call::CreateFile), 1) << "only the found resource was written";
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

TEST_F(ExtractResource, TargetThatCannotBeCreatedKeepsItsContent) {
  const Bytes old = {'o', 'l', 'd'};
  const std::string readOnly = dir_ / "readonly";
  const std::string held = dir_ / "held";
  const struct {
    const char* name;
    std::string file;
    std::function<void()> arrange;
  } cases[] = {
      {"folder missing", dir_ / "missing/Zandro.ex_", [] {}},
      {"read-only file (also for root)", readOnly,
       [&] {
         WriteFileBytes(readOnly, old);
         fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
       }},
      {"a folder of that name", dir_ / "folder", [&] { fs::create_directory(dir_ / "folder"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs inside the loop so that each obstacle is set up just before the attempt it is meant to
    // stop.
    c.arrange();
    EXPECT_EQ(
        Failure("FILE", "Test1", c.file),
        std::make_pair(std::string("EFCreateError"), "Kann Datei " + c.file + " nicht erstellen"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(ReadFileBytes(readOnly), old);

  // The file has to exist before the holder starts, because the child opens it with OpenExisting.
  WriteFileBytes(held, old);
  const HolderProcess holder(held);
  // Stops the test here if the lock was not obtained, since the extraction would then succeed and
  // the checks below would fail for a misleading reason.
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(Failure("FILE", "Test1", held).first, "EFCreateError")
      << "held open by another process";
  EXPECT_EQ(ReadFileBytes(held), old);
}

TEST_F(ExtractResource, WriteThatFailsOrStopsShort) {
  const std::string file = dir_ / "Setup.ex_";
  // A write that fails, stops at once, stops short, or whose file cannot be closed (-2).
  for (const std::int64_t transfer : {-1, 0, 100, -2}) {
    SCOPED_TRACE(transfer);
    platform::faults::Reset();
    if (transfer == -2) {
      platform::faults::Inject(Call::CloseHandle, 1);
    } else {
      platform::faults::Inject(Call::WriteFile, 1, transfer);
    }
    const platform::Error e = app::ExtractResource("FILE", "Test1", file);
    ASSERT_TRUE(e) << "no error";
    EXPECT_STREQ(e.ClassName, "EWriteError");
    EXPECT_EQ(app::ErrorText(e.ClassName, "m", 0, e.Message),
              "Exception EWriteError im Modul m bei 00000000.\nStream-Write-Fehler .");
    EXPECT_EQ(platform::faults::OpenFiles(), openAtStart_) << "closed also on the error";
    const std::uintmax_t written = transfer == -2 ? 65694u : transfer > 0 ? 100u : 0u;
    EXPECT_EQ(fs::file_size(file), written) << "what was written stays";
  }
}

}  // namespace
