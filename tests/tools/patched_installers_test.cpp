// hzl list, test and extract on pre-installers that hzl bundle made from the rows of this build's
// pre-installer, Linux and Windows alike, their row directories then patched by
// patch_installer.py (its own ELF walk, and pefile), never by our reader: what the reader must
// refuse, and what it must take. The Linux layout behind the rows judged by readelf.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

namespace fs = std::filesystem;
using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::WriteFileBytes;

enum class Form { Linux, Windows };

const char* InstallerName(Form form) {
  return form == Form::Linux ? "setup_zandro" : "Setup_Zandro.exe";
}

const char* StubOf(Form form) {
  return form == Form::Linux ? LINUX_STUB : WINDOWS_STUB;
}

// `words` run by the shell in `folder`, each word quoted: its exit status, standard error
// passed on to the test's.
int RunShell(const fs::path& folder, const std::vector<std::string>& words) {
  std::string command = "cd '" + folder.string() + "' &&";
  for (const std::string& word : words) command += " '" + word + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rows of this build's pre-installer, as hzl extract gives them, in `folder`/rows.
void ExtractRows(const Scratch& s) {
  const Result r = RunHzl(s.Path(), {"extract", "-q", "-o", "rows", PREINSTALLER_EXE});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

void Bundle(const Scratch& s, Form form) {
  const Result r =
      RunHzl(s.Path(), {"bundle", "-q", "--stub", StubOf(form), "-o", InstallerName(form), "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The line of hzl list -q for the row `resource`, split into its fields.
std::vector<std::string> ListedRow(const std::string& listing, const std::string& resource) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> fields = Fields(line);
    if (!fields.empty() && fields[0] == resource) return fields;
  }
  return {};
}

// One installer of each form: the rows changed before hzl bundle, the directory patched after,
// and what list and test must then say: the one line of a refusal, or, for a sound installer,
// nothing (and the stated length and the space saved that hzl list shows for Setup.ex_, Test9).
struct Case {
  const char* label;
  std::function<void(const Scratch&)> changeRows;  // or none
  std::map<Form, std::vector<std::string>> patch;  // patch_installer.py's arguments, or none
  std::map<Form, std::string> refusal;             // after "hzl: INSTALLER: "; none: sound
  std::vector<std::string> setupListed;            // for a sound one: length, ratio
};

TEST(PatchedInstallers, TheReaderRefusesWhatIsNoBundleAndTakesAnEmptyFile) {
  const std::vector<Case> cases = {
      {"a row of another type than FILE",
       nullptr,
       {{Form::Linux, {"elf-type", "TEST9", "DATA"}}, {Form::Windows, {"pe-type", "FILE", "DATA"}}},
       // The Windows reader takes only resources of the type FILE: the others are the stub's.
       {{Form::Linux, "carries a row TEST9 of the type DATA, not FILE"},
        {Form::Windows, "carries no bundle"}},
       {}},
      {"one row stored twice",
       nullptr,
       // In the Linux section's table under one name; in a PE tree in two languages of one name.
       {{Form::Linux, {"elf-name", "TEST10", "TEST3"}}, {Form::Windows, {"pe-language", "TEST8"}}},
       {{Form::Linux, "holds row TEST3 twice"}, {Form::Windows, "carries the row TEST8 twice"}},
       {}},
      {"a packed row of an empty file, stating the length 0",
       [](const Scratch& s) {
         fs::remove(s / "rows/Setup.ex_");
         WriteFileBytes((s / "rows/Setup.exe").string(), {});
       },
       {},
       {},
       {"0", "0.0%"}},
  };
  for (const Form form : {Form::Linux, Form::Windows}) {
    for (const Case& c : cases) {
      const std::string name = InstallerName(form);
      SCOPED_TRACE(name + ": " + c.label);
      Scratch s;
      ExtractRows(s);
      if (c.changeRows) c.changeRows(s);
      Bundle(s, form);
      if (c.patch.count(form)) {
        std::vector<std::string> words = {PYTHON, PATCHER, name};
        const std::vector<std::string>& patch = c.patch.at(form);
        words.insert(words.end(), patch.begin(), patch.end());
        ASSERT_EQ(RunShell(s.Path(), words), 0);
      }
      const Result listed = RunHzl(s.Path(), {"list", "-q", name});
      const Result tested = RunHzl(s.Path(), {"test", "-v", name});
      if (c.refusal.count(form)) {
        const std::string line = "hzl: " + name + ": " + c.refusal.at(form) + "\n";
        EXPECT_EQ(listed.exitCode, 1);
        EXPECT_EQ(listed.err, line);
        EXPECT_EQ(tested.exitCode, 1);
        EXPECT_EQ(tested.err, line);
        continue;
      }
      EXPECT_EQ(listed.exitCode, 0) << listed.err;
      const std::vector<std::string> setup = ListedRow(listed.out, "Test9");
      ASSERT_EQ(setup.size(), 6u) << listed.out;
      EXPECT_EQ(setup[1], "Setup.ex_");
      EXPECT_EQ(setup[2], "packed");
      EXPECT_EQ(std::vector<std::string>(setup.begin() + 4, setup.end()), c.setupListed);
      EXPECT_EQ(tested.exitCode, 0) << tested.err;
      EXPECT_EQ(tested.err, name + ": OK\n");
    }
  }
}

// The stub's bytes up to the end of its image, then the rows: the stub's old section names'
// table, no longer named by any section header, is not carried along between them. Judged on
// the stub as built and stripped, whose names' tables lie elsewhere.
TEST(PatchedInstallers, OnlyPaddingLiesBetweenTheLinuxImageAndItsRows) {
  Scratch s;
  ExtractRows(s);
  ASSERT_EQ(RunShell(s.Path(), {"strip", "-o", "stripped_stub", LINUX_STUB}), 0);
  for (const char* stub : {LINUX_STUB, "stripped_stub"}) {
    SCOPED_TRACE(stub);
    const Result r = RunHzl(s.Path(), {"bundle", "-q", "-f", "--stub", stub, "-o", "made", "rows"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(RunShell(s.Path(), {PYTHON, PADDING_JUDGE, "made"}), 0);
  }
}

// hzl extract's folder, without -o: the installer's name less its ".exe" in any case.
TEST(PatchedInstallers, ExtractDropsTheExeSuffixInAnyCase) {
  for (const char* name : {"SETUP.EXE", "Setup.eXe"}) {
    SCOPED_TRACE(name);
    Scratch s;
    fs::copy_file(PREINSTALLER_EXE, s / name);
    const Result r = RunHzl(s.Path(), {"extract", "-q", name});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string folder = std::string(name, std::string(name).size() - 4) + ".bundle";
    EXPECT_TRUE(fs::exists(s / folder / "Setup.ex_"));
    EXPECT_FALSE(fs::exists(s / (std::string(name) + ".bundle")));
  }
}

}  // namespace
