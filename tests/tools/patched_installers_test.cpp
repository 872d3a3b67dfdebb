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
      ASSERT_EQ(setup.size(), 7u) << listed.out;
      EXPECT_EQ(setup[1], "Setup.ex_");
      EXPECT_EQ(setup[2], "packed");
      EXPECT_EQ(std::vector<std::string>(setup.begin() + 4, setup.end() - 1), c.setupListed);
      EXPECT_EQ(setup.back(), "holds");
      EXPECT_EQ(tested.exitCode, 0) << tested.err;
      EXPECT_EQ(tested.err, name + ": OK\n");
    }
  }
}

// True when `text` holds what a terminal may take as a control: a C0 byte but the line ends hzl
// writes, DEL, a byte of no valid UTF-8 (a raw C1 control among them), or a C1 character.
bool HoldsControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || text.size() - i < length) return true;
    char32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return true;
      code = code << 6 | (next & 0x3F);
    }
    if (code <= 0x9F || (code >= 0xD800 && code <= 0xDFFF)) return true;
    i += length;
  }
  return false;
}

// Names no terminal may see raw, given to rows of both forms by the patcher: an ELF row's name
// field holds up to 15 bytes, a PE row keeps the length of the name it replaces (TEST10: six
// UTF-16 units; a byte of no UTF-8 becomes an unpaired surrogate). Each reaches the terminal
// through a message that the bundle reader makes ("carries a row of no bundle") and, for two ELF
// rows of one name, through the Linux container's own ("holds row X twice").
TEST(PatchedInstallers, NamesFromTheInstallerNeverReachTheTerminalRaw) {
  struct Hostile {
    const char* label;
    std::map<Form, std::string> name;   // as the patcher stores it
    std::map<Form, std::string> shown;  // as the message shows it
  };
  const std::vector<Hostile> cases = {
      {"a title and a cleared screen",
       {{Form::Linux, "\x1b]2;PWNED\a\x1b[2J\n"}, {Form::Windows, "\x1b]2;\a\n"}},
       {{Form::Linux, "\\x1B]2;PWNED\\x07\\x1B[2J\\x0A"}, {Form::Windows, "\\x1B]2;\\x07\\x0A"}}},
      {"C1 controls, raw and in UTF-8",
       {{Form::Linux,
         "T\x9b"
         "2J\xc2\x9b"
         "2J"},
        {Form::Windows,
         "TE\xc2\x9b"
         "2JX"}},
       {{Form::Linux, "T\\x9B2J\\xC2\\x9B2J"}, {Form::Windows, "TE\\xC2\\x9B2JX"}}},
      {"no UTF-8, and DEL",
       {{Form::Linux, "TEST\xff\xfe\x7f"}, {Form::Windows, "TES\xff\x7fX"}},
       // The Windows name holds U+DCFF, unpaired: its three bytes are no UTF-8 either.
       {{Form::Linux, "TEST\\xFF\\xFE\\x7F"}, {Form::Windows, "TES\\xED\\xB3\\xBF\\x7FX"}}},
      {"a reversed line, and a backslash that would pose as an escape",
       {{Form::Linux,
         "A\xe2\x80\xae"
         "B\\x41"},
        {Form::Windows, "A\xe2\x80\xae\\x41"}},
       {{Form::Linux, "A\\xE2\\x80\\xAEB\\\\x41"}, {Form::Windows, "A\\xE2\\x80\\xAE\\\\x41"}}},
      {"letters beyond ASCII, shown as they are",
       {{Form::Linux, "TEST\xc3\x84\xe2\x82\xac"}, {Form::Windows, "TEST\xc3\x84\xe2\x82\xac"}},
       {{Form::Linux, "TEST\xc3\x84\xe2\x82\xac"}, {Form::Windows, "TEST\xc3\x84\xe2\x82\xac"}}},
  };
  Scratch rows;
  ExtractRows(rows);
  for (const Form form : {Form::Linux, Form::Windows}) {
    const std::string name = InstallerName(form);
    Scratch s;
    fs::copy(rows / "rows", s / "rows");
    Bundle(s, form);
    fs::copy_file(s / name, s / "sound");
    for (const Hostile& c : cases) {
      for (const bool twice : {false, true}) {
        if (twice && form == Form::Windows) continue;  // a PE tree names each row once
        SCOPED_TRACE(name + ": " + c.label + (twice ? ", twice" : ""));
        fs::copy_file(s / "sound", s / name, fs::copy_options::overwrite_existing);
        const std::string patch = form == Form::Linux ? "elf-name" : "pe-name";
        const std::string& hostile = c.name.at(form);
        ASSERT_EQ(RunShell(s.Path(), {PYTHON, PATCHER, name, patch, "TEST10", hostile}), 0);
        if (twice) {
          ASSERT_EQ(RunShell(s.Path(), {PYTHON, PATCHER, name, patch, "TEST9", hostile}), 0);
        }
        const std::string reason = twice ? "holds row " + c.shown.at(form) + " twice"
                                         : "carries a row of no bundle, " + c.shown.at(form);
        for (const char* command : {"list", "test"}) {
          for (const char* verbose : {"-q", "-v"}) {
            const Result r = RunHzl(s.Path(), {command, verbose, name});
            EXPECT_EQ(r.exitCode, 1) << command;
            EXPECT_EQ(r.err, "hzl: " + name + ": " + reason + "\n") << command;
            EXPECT_FALSE(HoldsControl(r.out + r.err)) << command << verbose;
          }
        }
      }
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
