// The temporary-files folder from the environment, and the folder calls with the Windows bits.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the scope, then restores it.
class ScopedEnvironment {
 public:
  // An empty optional unsets the variable, which differs from setting it to an empty text. The old
  // value is copied first, since setenv and unsetenv may invalidate what getenv returned.
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // A copy would restore the variable a second time, perhaps after a later change.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TempFolder, FromTheEnvironmentWithOneTrailingSlash) {
  // 502 characters, with a component of 300, more than the 255 that Linux file systems usually
  // allow. The path is therefore expected back without the folder existing.
  const std::string longPath = "/" + std::string(300, 'l') + "/" + std::string(200, 'm');
  const struct {
    std::optional<std::string> tmpdir, runtime;
    std::string expected;
  } cases[] = {
      {"/work/tmp", "/run/user/1000", "/work/tmp/"},
      {"/work/tmp/", std::nullopt, "/work/tmp/"},
      {"/work/tmp//", std::nullopt, "/work/tmp/"},
      {"", "/run/user/1000", "/run/user/1000/"},  // an empty TMPDIR counts as unset
      {std::nullopt, "/run/user/1000", "/run/user/1000/"},
      {std::nullopt, "", "/tmp/"},
      {std::nullopt, std::nullopt, "/tmp/"},
      {"/", std::nullopt, "/"},
      {longPath, std::nullopt, longPath + "/"},  // used whole, never cut
  };
  for (const auto& c : cases) {
    // Both variables are set in every round, so a value from the user's environment cannot decide
    // a case. TMPDIR goes first, then XDG_RUNTIME_DIR, then /tmp.
    const ScopedEnvironment tmpdir("TMPDIR", c.tmpdir);
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(platform::GetTempFolderPath(), c.expected) << c.tmpdir.value_or("(unset)");
  }
}

TEST(Folders, AttributesAndCreation) {
  const testing_support::TempFolder dir;
  const std::string file = dir / "file";
  testing_support::WriteFileBytes(file, {1});
  EXPECT_EQ(platform::GetFileAttributes(dir.Path()), platform::FileAttributeDirectory);
  EXPECT_EQ(platform::GetFileAttributes(file), platform::FileAttributeNormal);
  EXPECT_EQ(platform::GetFileAttributes(dir / "missing"), platform::InvalidFileAttributes);
  fs::create_directory_symlink(dir.Path(), dir / "link");
  EXPECT_EQ(platform::GetFileAttributes(dir / "link"), platform::FileAttributeDirectory)
      << "links are followed outside the work folder";

  EXPECT_TRUE(platform::CreateDirectory(dir / "made"));
  EXPECT_TRUE(fs::is_directory(dir / "made"));
  EXPECT_FALSE(platform::CreateDirectory(dir / "made")) << "exists already";
  EXPECT_FALSE(platform::CreateDirectory(file));
  // Only the last part of a path is created, never the folders above it.
  EXPECT_FALSE(platform::CreateDirectory(dir / "missing/child")) << "the parent must exist";
  // The mask can be read only by setting another, so it is put back at once. With a mask of 022
  // the expected mode is 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "made").permissions(), static_cast<fs::perms>(0777 & ~mask))
      << "an ordinary folder gets the user's ordinary mode";
}

}  // namespace
