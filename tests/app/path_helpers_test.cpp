// AddBackslash and CreateFolderPath with both delimiters, CreateFolderPath through the recording
// fake: which folders it looks at and creates, in which order. In the paths below '|' stands for
// the delimiter under test.
#include "app/path_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/fake_platform.h"

namespace {

// Swaps each '|' for the delimiter under test. The path comes in by value, so the replacement
// works on a copy and the case tables stay as written. A table path can't hold a literal '|',
// since none survives.
std::string WithDelimiter(std::string path, char delimiter) {
  std::replace(path.begin(), path.end(), '|', delimiter);
  return path;
}

// Builds the log lines expected from the fake. The prefix is joined on after the replacement:
// "|tmp|a" with "CreateDirectory " and '\\' gives "CreateDirectory \tmp\a". An empty list gives an
// empty vector, so comparing with it demands that no such call was made.
std::vector<std::string> WithDelimiter(const std::vector<std::string>& lines, const char* prefix,
                                       char delimiter) {
  std::vector<std::string> out;
  for (const std::string& line : lines) out.push_back(prefix + WithDelimiter(line, delimiter));
  return out;
}

class BothDelimiters : public ::testing::TestWithParam<char> {};

// The lambda supplies words because googletest accepts only letters, digits and underscores in
// these names, which rules out the delimiters themselves.
INSTANTIATE_TEST_SUITE_P(Paths, BothDelimiters, ::testing::Values('/', '\\'),
                         [](const auto& info) { return info.param == '/' ? "Posix" : "Windows"; });

TEST_P(BothDelimiters, AddBackslash) {
  const char d = GetParam();
  // With d as '/', the last check passes "a\" and expects "a\/": the foreign delimiter at the end
  // doesn't count as one already there.
  const char other = d == '/' ? '\\' : '/';
  const struct {
    std::string path, expected;
  } cases[] = {
      {"", ""},                    // no lone delimiter
      {"C:|Temp", "C:|Temp|"},     // one added
      {"C:|Temp|", "C:|Temp|"},    // already there
      {"|", "|"},                  // a lone delimiter stays
      {"C:|Temp||", "C:|Temp||"},  // both kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::AddBackslash(WithDelimiter(c.path, d), d), WithDelimiter(c.expected, d))
        << c.path;
  }
  // The other system's delimiter is an ordinary character.
  EXPECT_EQ(app::AddBackslash(std::string("a") + other, d), std::string("a") + other + d);
}

TEST_P(BothDelimiters, CreateFolderPath) {
  const char d = GetParam();
  // The climb looks at the innermost folder first and stops at one that exists; creation then runs
  // back down. With only "|tmp" present, "|tmp|a|b|c" is looked at as c, b, a, tmp and created as
  // a, b, c. For "|tmp|a||" one delimiter goes, and the "|tmp|a|" that is left has "|tmp|a" as its
  // parent, so both are created in turn.
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> folders, plainFiles;
    std::vector<std::string> looked, created;  // GetFileAttributes and CreateDirectory, in order
  } cases[] = {
      {"missing parents, outermost first",
       "|tmp|a|b|c",
       {"|tmp"},
       {},
       {"|tmp|a|b|c", "|tmp|a|b", "|tmp|a", "|tmp"},
       {"|tmp|a", "|tmp|a|b", "|tmp|a|b|c"}},
      {"existing folder: nothing made", "|tmp|a", {"|tmp|a"}, {}, {"|tmp|a"}, {}},
      {"one trailing delimiter dropped", "|tmp|a|", {"|tmp"}, {}, {"|tmp|a", "|tmp"}, {"|tmp|a"}},
      {"only one of two dropped",
       "|tmp|a||",
       {"|tmp"},
       {},
       {"|tmp|a|", "|tmp|a", "|tmp"},
       {"|tmp|a", "|tmp|a|"}},
      {"a lone delimiter", "|", {}, {}, {}, {}},
      {"the empty path", "", {}, {}, {}, {}},
      {"three characters are a folder", "|ab", {}, {}, {"|ab"}, {"|ab"}},
      {"no delimiter: no parent", "abc", {}, {}, {"abc"}, {"abc"}},
      {"a plain file is no folder; its creation fails silently",
       "|tmp|w",
       {"|tmp"},
       {"|tmp|w"},
       {"|tmp|w", "|tmp"},
       {"|tmp|w"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh fake: "|tmp|a" seeded as existing by one case would stop the next
    // from creating it.
    fake_platform::State& fake = fake_platform::Reset();
    for (const auto& f : c.folders) fake.folders.insert(WithDelimiter(f, d));
    for (const auto& f : c.plainFiles) fake.plainFiles.insert(WithDelimiter(f, d));
    // An exception here would fail the test, so the plain-file case also shows that the failed
    // creation isn't thrown.
    app::CreateFolderPath(WithDelimiter(c.path, d), d);
    // Looks and creations are compared as two lists, so the order within each is checked, but not
    // how the two interleave.
    EXPECT_EQ(fake_platform::Lines("GetFileAttributes "),
              WithDelimiter(c.looked, "GetFileAttributes ", d));
    EXPECT_EQ(fake_platform::Lines("CreateDirectory "),
              WithDelimiter(c.created, "CreateDirectory ", d));
  }
}

// Short paths: on Windows nothing below three characters is looked at or made, as it is a drive
// ("C:") or nothing; on POSIX such a folder is made like any other, and the climb stops at the
// root or the empty path.
TEST(CreateFolderPath, ShortParentsOnEachSystem) {
  // These paths hold real delimiters instead of '|', because the result depends on the system: the
  // parent "ab" is left alone on Windows but looked at and made on POSIX. "//" loses one trailing
  // delimiter and is then the root, so nothing is called.
  const struct {
    const char* name;
    char delimiter;
    std::string path;
    std::vector<std::string> looked, created;
  } cases[] = {
      {"Windows: below three characters", '\\', "\\a", {}, {}},
      {"Windows: a short parent is not made", '\\', "ab\\c", {"ab\\c"}, {"ab\\c"}},
      {"Windows: a drive is not made", '\\', "C:\\tmp", {"C:\\tmp"}, {"C:\\tmp"}},
      {"POSIX: a folder of the root", '/', "/a", {"/a"}, {"/a"}},
      {"POSIX: a missing parent of the root", '/', "/a/tmp", {"/a/tmp", "/a"}, {"/a", "/a/tmp"}},
      {"POSIX: a short relative parent", '/', "ab/c", {"ab/c", "ab"}, {"ab", "ab/c"}},
      {"POSIX: one character", '/', "a", {"a"}, {"a"}},
      {"POSIX: the root itself", '/', "//", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_platform::Reset();
    app::CreateFolderPath(c.path, c.delimiter);
    std::vector<std::string> looked, created;
    for (const auto& p : c.looked) looked.push_back("GetFileAttributes " + p);
    for (const auto& p : c.created) created.push_back("CreateDirectory " + p);
    EXPECT_EQ(fake_platform::Lines("GetFileAttributes "), looked);
    EXPECT_EQ(fake_platform::Lines("CreateDirectory "), created);
  }
}

TEST(CreateFolderPath, ColonSeparatesOnWindowsOnly) {
  fake_platform::Reset();
  // The climb goes from "C:\x\y" to "C:\x" to "C:", whose two characters fall below the Windows
  // minimum of three.
  app::CreateFolderPath("C:\\x\\y", '\\');
  EXPECT_EQ(fake_platform::Lines("CreateDirectory "),
            (std::vector<std::string>{"CreateDirectory C:\\x", "CreateDirectory C:\\x\\y"}))
      << "the drive C: is never created";

  fake_platform::Reset();
  // The parent keeps its colon, so "ab:" has three characters and, unlike "C:", is long enough to
  // be looked at.
  app::CreateFolderPath("ab:cd", '\\');
  EXPECT_EQ(fake_platform::Lines("GetFileAttributes "),
            (std::vector<std::string>{"GetFileAttributes ab:cd", "GetFileAttributes ab:"}));
  EXPECT_EQ(fake_platform::Lines("CreateDirectory "),
            (std::vector<std::string>{"CreateDirectory ab:cd"}))
      << "a parent that ends in its own separator is not made, and not looked at again";

  fake_platform::Reset();
  // With '/' the colon is an ordinary character, which makes "ab:cd" a single name.
  app::CreateFolderPath("ab:cd", '/');
  EXPECT_EQ(fake_platform::Lines("CreateDirectory "),
            (std::vector<std::string>{"CreateDirectory ab:cd"}));
  EXPECT_EQ(fake_platform::Lines("GetFileAttributes ").size(), 1u) << "no parent on POSIX";
}

TEST(FolderExists, OnlyAFolderCounts) {
  fake_platform::State& fake = fake_platform::Reset();
  fake.folders.insert("/d");
  // The plain file exists and still has to count as no folder, in line with the "|tmp|w" case
  // above, where CreateFolderPath goes on to attempt the creation.
  fake.plainFiles.insert("/f");
  EXPECT_TRUE(app::FolderExists("/d"));
  EXPECT_FALSE(app::FolderExists("/f"));
  EXPECT_FALSE(app::FolderExists("/missing"));
}

}  // namespace
