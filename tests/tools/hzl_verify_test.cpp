// hzl verify, run as a user runs it: installers that hzl bundle made of a folder of this build's
// rows, on this build's Linux stub, the hand-made PE stub and the branding one, unsigned and
// signed by osslsigncode, against that folder (the same bytes), and each with one change: a
// byte of a row, of the stub, a row file of the folder, the branding, the length. Every
// difference names its part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

// Builds a real installer for each test, then compares hzl verify's exit status and printed text
// with expectations composed here. The fixture's SetUp fills a scratch folder with rows, bundles
// them into `unsigned`, and signs or copies that to `inst`, whose bytes the tests alter in memory
// and write out under other names. Expected offsets come from searching the installer or reading
// its headers in the test itself, so hzl's own reader is not its own judge. Two standalone tests
// at the end cover differing branding options and failing command lines.
enum class Stub { Linux, Windows, Branding };

struct Case {
  const char* label;
  Stub stub;
  bool signedInstaller;
};

// googletest finds this overload by argument-dependent lookup and prints the label for a
// parameter; without it a failure would show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label;
}

const char* StubFile(Stub stub) {
  switch (stub) {
    case Stub::Linux:
      return LINUX_STUB;
    case Stub::Windows:
      return WINDOWS_STUB;
    case Stub::Branding:
      return BRANDING_STUB;
  }
  // Reached only by a value outside the three enumerators; it keeps the function from ending
  // without a return.
  return "";
}

bool Available(const char* program) {
  // The shell's `command -v` exits 0 only if it finds the program, so nothing of the program
  // itself is run.
  return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

// Signs `file` into `signedFile` with osslsigncode and a throwaway certificate made in `folder`.
bool Sign(const fs::path& folder, const fs::path& file, const fs::path& signedFile) {
  // The cd makes key.pem and cert.pem land in `folder`, and the signing command finds them there
  // by the same relative names.
  const std::string f = "cd '" + folder.string() + "' && ";
  const std::string make =
      f +
      "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Throwaway "
      "-addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning "
      "-keyout key.pem -out cert.pem >/dev/null 2>&1";
  const std::string sign = f + "osslsigncode sign -certs cert.pem -key key.pem -h sha256 -in '" +
                           file.string() + "' -out '" + signedFile.string() + "' >/dev/null 2>&1";
  // Signing is tried only after the certificate was made; a failure of either gives false, with
  // the tools' own output discarded.
  return std::system(make.c_str()) == 0 && std::system(sign.c_str()) == 0;
}

// Gives the offset of the first occurrence, or npos if there is none: {7, 8, 9} in search of {8,
// 9} gives 1.
std::size_t Find(const Bytes& in, const Bytes& what) {
  const auto at = std::search(in.begin(), in.end(), what.begin(), what.end());
  return at == in.end() ? std::string::npos : static_cast<std::size_t>(at - in.begin());
}

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // The top byte is cast before its shift because a byte promotes to int, where a value of 0x80 or
  // more would reach the sign bit. Bytes 80 01 00 00 give 0x0180 = 384. There is no range check:
  // four bytes must exist from `at` on.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class Verify : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    // Checked before anything is built; a skip in SetUp also keeps the test body from running.
    if (GetParam().signedInstaller && (!Available("openssl") || !Available("osslsigncode"))) {
      GTEST_SKIP() << "openssl or osslsigncode is not installed";
    }
    const auto manifest = testing_support::ReadBundleManifest(BUNDLE_MANIFEST);
    fs::create_directory(scratch_ / "myfiles");
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      fs::copy_file(manifest.at(row.FileName).file, scratch_ / "myfiles" / row.FileName);
    }
    // The stub and the branding must be set before the first Hzl call, which adds both to every
    // command line.
    stub_ = StubFile(GetParam().stub);
    if (GetParam().stub == Stub::Branding) {
      branding_ = {"--icon", BRANDING_ICON, "--version", "CompanyName=Zandro Software"};
    }
    Result r = Hzl("bundle", {"-q", "-o", "unsigned"}, "myfiles");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Either way `unsigned` stays beside `inst`: SignedLine and the length test need the size from
    // before signing.
    if (GetParam().signedInstaller) {
      ASSERT_TRUE(Sign(scratch_.Path(), scratch_ / "unsigned", scratch_ / "inst"));
    } else {
      fs::copy_file(scratch_ / "unsigned", scratch_ / "inst");
    }
    installer_ = ReadFileBytes((scratch_ / "inst").string());
  }

  // hzl COMMAND ARGS... --stub STUB [branding] LAST...
  Result Hzl(const std::string& command, std::vector<std::string> args, const std::string& last,
             const std::vector<std::string>& branding = {}, const std::string& before = "") {
    args.insert(args.begin(), command);
    args.insert(args.end(), {"--stub", stub_});
    // An empty `branding` means the fixture's own options, not none. The reference avoids a copy;
    // both vectors outlive the call.
    const std::vector<std::string>& b = branding.empty() ? branding_ : branding;
    args.insert(args.end(), b.begin(), b.end());
    // Options come first and names last. bundle has one name, its folder, and leaves `before`
    // empty; verify needs the installer in front of the folder.
    if (!before.empty()) args.push_back(before);
    args.push_back(last);
    return RunHzl(scratch_.Path(), args);
  }

  Result VerifyFile(const std::string& file, const std::string& folder = "myfiles",
                    const std::vector<std::string>& branding = {}) {
    return Hzl("verify", {}, folder, branding, file);
  }

  // The installer with one byte at `at` changed, as `name`.
  void WriteChanged(const std::string& name, std::size_t at) {
    Bytes changed = installer_;
    // at() throws on an offset past the end instead of writing there. XOR with a nonzero mask
    // changes the byte whatever it holds, so the copy differs in exactly one place and keeps its
    // length.
    changed.at(at) ^= 0x5A;
    WriteFileBytes((scratch_ / name).string(), changed);
  }

  std::string Head() const {
    return std::string("hzl ") + HZL_VERSION + "; stub: " +
           (GetParam().stub == Stub::Linux
                ? "Linux, format 2 (ELF section .hzl.bundle)"
                : "Windows, format 2 (PE resources of type FILE)") +
           "\n";
  }

  std::string SignedLine(const std::string& file) const {
    if (!GetParam().signedInstaller) return "";
    // The certificate table starts at a multiple of 8, so the unsigned size is rounded up first
    // and the padding is not counted: 1001 unsigned bytes round to 1008, and a signed file of 3008
    // leaves 2000. The sizes are those of `inst` even if `file` is a changed copy, so a byte
    // appended to the copy does not count.
    const std::uint64_t table =
        fs::file_size(scratch_ / "inst") - (fs::file_size(scratch_ / "unsigned") + 7) / 8 * 8;
    return file + ": signed, " + std::to_string(table) +
           " bytes of certificate table, left out here: osslsigncode verify checks the "
           "signature\n";
  }

  // Composes the whole expected output, so that EXPECT_EQ also catches extra lines; the signature
  // line is empty for an unsigned case.
  std::string Differs(const std::string& file, const std::string& how,
                      const std::string& folder = "myfiles") const {
    return Head() + SignedLine(file) + file + ": differs from what hzl bundle makes of " + folder +
           ": " + how + "\n";
  }

  Scratch scratch_;
  std::string stub_;
  std::vector<std::string> branding_;
  // The bytes of `inst`, signed where the case says so. Tests alter copies and leave this as it
  // is.
  Bytes installer_;
};

TEST_P(Verify, AnInstallerHoldsTheBytesItsFolderAndStubMake) {
  const Result r = VerifyFile("inst");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, Head() + SignedLine("inst") + "inst: the same bytes as hzl bundle makes of " +
                       "myfiles" + (GetParam().signedInstaller ? ", the signature aside" : "") +
                       "\n");
  EXPECT_EQ(r.err, "");
  // -q: the exit status alone.
  const Result quiet = Hzl("verify", {"-q"}, "myfiles", {}, "inst");
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST_P(Verify, AByteChangedInARowNamesTheRow) {
  // Where the row's bytes lie, found by their content rather than by hzl's reader.
  const Bytes row = ReadFileBytes((scratch_ / "myfiles" / "Setup.ex_").string());
  const std::size_t at = Find(installer_, row);
  ASSERT_NE(at, std::string::npos);
  // The offset reported counts from the start of the file, not of the row: a row of 400 bytes
  // found at 5000 is changed, and named, at 5200.
  WriteChanged("changed", at + row.size() / 2);
  const Result r = VerifyFile("changed");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, Differs("changed", "first in the row Setup.ex_ (Test9), at byte " +
                                          std::to_string(at + row.size() / 2)));
}

TEST_P(Verify, AByteChangedInTheStubNamesTheStub) {
  // A byte of the stub's program in front of the rows: the same in the stub and the installer.
  const Bytes stub = ReadFileBytes(stub_);
  std::size_t at = stub.size() / 2;
  if (GetParam().stub != Stub::Linux) {
    // Offset 0x3C holds the position of the PE signature. The 24 bytes skipped next are the
    // signature's 4 and the COFF header's 20, which leads to the optional header.
    const std::uint32_t pe = Le32(stub, 0x3C);
    const std::uint32_t headers = Le32(stub, pe + 24 + 60);  // SizeOfHeaders
    // Past the headers, because bundling rewrites fields in them: headers of 0x400 bytes give
    // offset 0x401.
    at = headers + 1;
  }
  // Guards the choice of offset: if bundling had altered this byte, the test would no longer be
  // changing a byte that comes from the stub.
  ASSERT_EQ(stub.at(at), installer_.at(at));
  WriteChanged("changed", at);
  const Result r = VerifyFile("changed");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, Differs("changed", "first in the stub, at byte " + std::to_string(at)));
}

// A header field that the rows' layout makes: named when nothing else differs. The PE checksum
// counts in an unsigned installer only: a signature changes it, and it is left out there.
TEST_P(Verify, AHeaderFieldAloneNamesTheHeaders) {
  std::size_t at = 0x28;  // the ELF header's section header offset, its low byte
  std::string named = "the ELF header";
  if (GetParam().stub != Stub::Linux) {
    at = Le32(installer_, 0x3C) + 24 + 64;  // the optional header's CheckSum
    named = "the PE checksum";
  }
  WriteChanged("changed", at);
  const Result r = VerifyFile("changed");
  // The changed checksum must not count here, so verify succeeds. Only the unsigned Linux and
  // Windows cases go on to the checks below.
  if (GetParam().signedInstaller) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("changed: the same bytes as hzl bundle makes of myfiles, the signature "
                         "aside\n"),
              std::string::npos)
        << r.out;
    return;
  }
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out, Differs("changed", "first in " + named + ", at byte " + std::to_string(at)));
}

TEST_P(Verify, ARowFileChangedInTheFolderNamesTheRow) {
  struct Change {
    const char* file;
    const char* named;
    bool grows;  // a line added, else one byte changed
  };
  for (const Change& change : {Change{"ReadMe.txt", "the row ReadMe.txt (Test6)", true},
                               Change{"Setup.lst", "the row Setup.lst (Test10)", false}}) {
    SCOPED_TRACE(change.file);
    // A fresh copy for each change, so that the second comparison does not see the first change as
    // well.
    const fs::path folder = scratch_ / "changed";
    fs::remove_all(folder);
    fs::copy(scratch_ / "myfiles", folder);
    Bytes bytes = ReadFileBytes((folder / change.file).string());
    // Searched before the row is altered, since the installer holds only the old content.
    const std::size_t at = Find(installer_, bytes);
    ASSERT_NE(at, std::string::npos);
    // For a row of 120 bytes at 5000, added bytes first differ at 5120, just behind it; the
    // changed byte below differs at 5005.
    std::size_t differs = at + bytes.size();
    if (change.grows) {
      // The offset expected on Linux relies on the byte behind the row in the installer not being
      // 'm', or the first difference would lie further on.
      bytes.insert(bytes.end(), {'m', 'o', 'r', 'e', '\r', '\n'});
    } else {
      bytes[5] ^= 1;
      differs = at + 5;
    }
    WriteFileBytes((folder / change.file).string(), bytes);
    const Result r = VerifyFile("inst", "changed");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::string named = Differs("inst", std::string("first in ") + change.named, "changed");
    // Taken off so that the offset can follow; the rest also serves as the prefix for the case
    // where the offset is left open.
    named.pop_back();  // the line's end
    if (!change.grows || GetParam().stub == Stub::Linux) {
      // A line added meets what follows the row in the installer with its first byte.
      EXPECT_EQ(r.out, named + ", at byte " + std::to_string(differs) + "\n");
    } else {
      // The size the resource directory gives the row differs first.
      EXPECT_EQ(r.out.rfind(named + ", at byte ", 0), 0u) << r.out;
    }
  }
}

TEST_P(Verify, AnInstallerCutShortOrLongerDiffers) {
  // Without the signature in every case, since the messages count what hzl bundle makes and not
  // what signing adds.
  const std::uint64_t made = fs::file_size(scratch_ / "unsigned");
  Bytes shorter(installer_.begin(), installer_.begin() + 1000);
  WriteFileBytes((scratch_ / "shorter").string(), shorter);
  Result r = VerifyFile("shorter");
  EXPECT_EQ(r.exitCode, 1);
  // The part in which byte 1000 falls depends on the stub, so the text is matched only up to its
  // name.
  EXPECT_NE(r.out.find("shorter: differs from what hzl bundle makes of myfiles: it ends at byte "
                       "1000, in "),
            std::string::npos)
      << r.out;

  Bytes longer = installer_;
  longer.push_back(0);
  WriteFileBytes((scratch_ / "longer").string(), longer);
  r = VerifyFile("longer");
  EXPECT_EQ(r.exitCode, 1);
  // One byte more means that a signed file no longer ends with its certificate table, which is
  // reported in place of the plain surplus.
  const std::string how =
      GetParam().signedInstaller
          ? "its certificate table is not where signing puts it behind the " +
                std::to_string(made) + " bytes that hzl bundle makes"
          : "it goes on behind the " + std::to_string(made) + " bytes that hzl bundle makes";
  EXPECT_EQ(r.out, Differs("longer", how));
}

// The label becomes the end of each test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Installers, Verify,
                         ::testing::Values(Case{"Linux", Stub::Linux, false},
                                           Case{"Windows", Stub::Windows, false},
                                           Case{"SignedWindows", Stub::Windows, true},
                                           Case{"SignedBranded", Stub::Branding, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Branding against other options: the version block or the icon named.
TEST(VerifyBranding, OtherOptionsNameTheVersionBlockOrTheIcon) {
  Scratch scratch;
  const auto manifest = testing_support::ReadBundleManifest(BUNDLE_MANIFEST);
  fs::create_directory(scratch / "myfiles");
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    fs::copy_file(manifest.at(row.FileName).file, scratch / "myfiles" / row.FileName);
  }
  // Another icon of the same images but one pixel.
  Bytes icon = ReadFileBytes(BRANDING_ICON);
  // Only the last byte changes and the length stays, so the icon's content differs but not its
  // layout.
  icon.back() ^= 0xFF;
  WriteFileBytes((scratch / "other.ico").string(), icon);
  const std::vector<std::string> made = {
      "--stub", BRANDING_STUB, "--icon", BRANDING_ICON, "--version", "CompanyName=Zandro Software"};
  std::vector<std::string> bundle = {"bundle", "-q", "-o", "inst"};
  bundle.insert(bundle.end(), made.begin(), made.end());
  bundle.push_back("myfiles");
  ASSERT_EQ(RunHzl(scratch.Path(), bundle).exitCode, 0);

  struct Other {
    std::vector<std::string> options;
    // Null marks the options that the installer was made with, for which verify must succeed.
    const char* named;
  };
  for (const Other& other : {
           // The control comes first: it shows that the later differences stem from the options.
           // Then come a longer version value, one of equal length with its last letter changed,
           // another icon, and no icon at all, which alters the list of resources itself.
           Other{{"--icon", BRANDING_ICON, "--version", "CompanyName=Zandro Software"}, nullptr},
           Other{{"--icon", BRANDING_ICON, "--version", "CompanyName=Zandro Software GmbH"},
                 "the version block"},
           Other{{"--icon", BRANDING_ICON, "--version", "CompanyName=Zandro Softwarf"},
                 "the version block"},
           Other{{"--icon", "other.ico", "--version", "CompanyName=Zandro Software"}, "the icon"},
           Other{{"--version", "CompanyName=Zandro Software"},
                 "the resource directory, which lists other resources"},
       }) {
    std::vector<std::string> args = {"verify", "--stub", BRANDING_STUB};
    args.insert(args.end(), other.options.begin(), other.options.end());
    args.insert(args.end(), {"inst", "myfiles"});
    const Result r = RunHzl(scratch.Path(), args);
    // Indexing [1] relies on each entry having at least one option with its value.
    SCOPED_TRACE(other.options.back() + " " + other.options[1]);
    if (other.named == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.out.find(std::string("inst: differs from what hzl bundle makes of myfiles: first "
                                     "in ") +
                         other.named + ", at byte "),
              std::string::npos)
        << r.out;
  }
}

// What cannot be compared is hzl's usual failure, and the command line is checked.
TEST(VerifyFailures, UnreadableInputsAndWrongUsageFail) {
  Scratch scratch;
  fs::create_directory(scratch / "empty");
  // One byte is no installer, yet it exists and can be read, so the runs that name it below are
  // expected to fail over the folder or the command line instead.
  WriteFileBytes((scratch / "inst").string(), Bytes{'x'});
  struct Run {
    std::vector<std::string> args;
    // Only the beginning of the message: "hzl: empty/" leaves open which row's file is missed
    // first.
    const char* error;
  };
  for (const Run& run : {
           Run{{"verify", "inst"}, "hzl: verify takes an INSTALLER and a FOLDER, not 1 name"},
           Run{{"verify", "--stub", LINUX_STUB, "missing", "empty"},
               "hzl: missing: No such file or directory\n"},
           Run{{"verify", "--stub", LINUX_STUB, "inst", "missing"},
               "hzl: missing: No such file or directory\n"},
           Run{{"verify", "--stub", LINUX_STUB, "inst", "empty"}, "hzl: empty/"},
           Run{{"verify", "-o", "x", "inst", "empty"}, "hzl: unknown option -o for verify"},
       }) {
    SCOPED_TRACE(run.args.back());
    const Result r = RunHzl(scratch.Path(), run.args);
    // A difference exits with 1 too; the empty standard output and the message on standard error
    // are what tell a failure from it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(run.error, 0), 0u) << r.err;
  }
}

}  // namespace
