// hzl bundle --icon and --version: how the command line takes them, the same bytes again from an
// extracted folder with the same options, and every refusal with one line and nothing written.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"
#include "tools/hzl/options.h"

namespace {

using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;
using Strings = std::vector<std::pair<std::string, std::string>>;

// ---- The command line ---------------------------------------------------------------------------

TEST(BrandingOptions, BundleTakesAnIconAndVersionStringsInOrder) {
  // A null icon stands for an option never given, which an empty string could not tell apart; the
  // strings are compared as a list, so their order and repeats count.
  struct Case {
    std::vector<std::string> args;
    const char* icon;  // nullptr: none
    Strings strings;
  };
  const std::vector<Case> cases = {
      {{"bundle", "rows"}, nullptr, {}},
      {{"bundle", "--icon", "a.ico", "rows"}, "a.ico", {}},
      {{"bundle", "--icon=b.ico", "--icon", "c.ico", "rows"}, "c.ico", {}},
      {{"bundle", "--version", "CompanyName=Zandr\xC3\xB8", "--version=FileVersion=1.2.3.4",
        "rows"},
       nullptr,
       {{"CompanyName", "Zandr\xC3\xB8"}, {"FileVersion", "1.2.3.4"}}},
      // Only the first '=' parts key and value; an empty value is a value.
      {{"bundle", "rows", "--version", "Comments=a=b", "--version", "LegalTrademarks="},
       nullptr,
       {{"Comments", "a=b"}, {"LegalTrademarks", ""}}},
      // The same key twice: both kept, in order; the block takes the last.
      {{"bundle", "--version=ProductName=A", "--version=ProductName=B", "rows"},
       nullptr,
       {{"ProductName", "A"}, {"ProductName", "B"}}},
  };
  for (const Case& c : cases) {
    // Every case has a second argument, so args[1] can label it without a bounds check.
    SCOPED_TRACE(c.args[1]);
    const hzl::Options o = hzl::ParseOptions(c.args);
    EXPECT_EQ(o.command, hzl::Command::Bundle);
    EXPECT_EQ(o.files, std::vector<std::string>{"rows"});
    // This must be fatal: with an icon expected and none parsed, the line below would dereference
    // an empty optional. The comparison also catches an icon that no argument asked for.
    ASSERT_EQ(o.icon.has_value(), c.icon != nullptr);
    if (c.icon) {
      EXPECT_EQ(*o.icon, c.icon);
    }
    EXPECT_EQ(o.versionStrings, c.strings);
  }
}

TEST(BrandingOptions, MalformedOrMisplacedOptionsAreUsageErrors) {
  // The faults are a missing value at the end of the line, a value without '=', an empty key, an
  // empty icon path, and --icon behind a command other than bundle. In the second case the word
  // rows stands where KEY=VALUE is due, so it is refused for its missing '='.
  const std::vector<std::vector<std::string>> cases = {
      {"bundle", "rows", "--version"},
      {"bundle", "--version", "rows"},
      {"bundle", "--version=Comments", "rows"},
      {"bundle", "--version", "=x", "rows"},
      {"bundle", "rows", "--icon"},
      {"bundle", "--icon=", "rows"},
      {"pack", "--icon", "a.ico", "f"},
      {"extract", "--icon", "a.ico", "f"},
  };
  for (const auto& args : cases) {
    // args[2] is there because the shortest cases have three words; a case of two would read past
    // the end of its vector.
    SCOPED_TRACE(args[1] + " " + args[2]);
    EXPECT_THROW(hzl::ParseOptions(args), hzl::UsageError);
  }
  // -V keeps its meaning in bundle, and --version its own elsewhere.
  EXPECT_EQ(hzl::ParseOptions({"bundle", "-V", "rows"}).command, hzl::Command::Version);
  // Here --version ends the line without a value, which bundle refuses above; behind pack it needs
  // none.
  EXPECT_EQ(hzl::ParseOptions({"pack", "--version"}).command, hzl::Command::Version);
}

// ---- hzl bundle, run --------------------------------------------------------------------------

const std::string BrandingStub = BRANDING_STUB;  // a Windows stub with MAINICON and a version block
const std::string Icon = BRANDING_ICON;          // two images

// A newline at the end adds no empty line, and text that lacks one still counts: "a\nb" and
// "a\nb\n" both give two lines, and empty text gives none. A check for size 1 therefore fails on
// silence as well as on a second line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The build's rows in `folder` under the table's file names, as a user's folder holds them.
void CopyRows(const fs::path& folder) {
  // The manifest says where the build put each row; the bundle table says which names are wanted,
  // so files that the manifest lists beyond the table are not copied.
  const auto manifest = testing_support::ReadBundleManifest(BUNDLE_MANIFEST);
  fs::create_directories(folder);
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    // copy_file throws when its target exists, so a folder can be filled only once.
    fs::copy_file(manifest.at(row.FileName).file, folder / row.FileName);
  }
}

// args is a copy, so the caller's list stays as it was. It must not be empty and must end with the
// FOLDER: {"bundle", "rows"} with {"--icon", "a.ico"} gives bundle --icon a.ico rows.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end() - 1, more.begin(), more.end());  // before the FOLDER
  return args;
}

// Each variant goes round once: the rows into a first file, that file into an extracted folder,
// and the folder into a second file with the same stub and options. A match means that extraction
// lost nothing bundling needs, and that bundling added nothing that changes from run to run, such
// as a time.
TEST(BrandedBundle, AnExtractedFolderGivesTheSameBytesWithTheSameOptions) {
  Scratch scratch;
  CopyRows(scratch / "rows");
  // The values sit at the edges of what is accepted: a four-byte UTF-8 character, which takes two
  // units in UTF-16, the largest version number 65535, a version of two numbers, and an empty
  // value. The company literal is split before "ftware" because f is a hex digit and would
  // otherwise be read as part of the escape \xB8.
  const std::vector<std::string> branding = {"--icon",
                                             Icon,
                                             "--version",
                                             "CompanyName=Zandr\xC3\xB8 S\xC3\xB8"
                                             "ftware \xF0\x9D\x84\x9E",
                                             "--version",
                                             "FileVersion=2.3.40.65535",
                                             "--version",
                                             "ProductVersion=7.0",
                                             "--version",
                                             "Comments="};
  // The variant's name goes into each path, so the products of both variants lie side by side in
  // one scratch folder.
  const std::map<std::string, std::vector<std::string>> variants = {{"plain", {}},
                                                                    {"branded", branding}};
  std::map<std::string, Bytes> made;
  for (const auto& [name, options] : variants) {
    SCOPED_TRACE(name);
    const fs::path first = scratch / (name + "_first.exe");
    const fs::path again = scratch / (name + "_again.exe");
    const fs::path extracted = scratch / (name + "_rows");
    Result r = RunHzl(scratch.Path(), With({"bundle", "-q", "--stub", BrandingStub, "-o",
                                            first.string(), (scratch / "rows").string()},
                                           options));
    // Fatal, since the next step reads what this one wrote.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunHzl(scratch.Path(), {"extract", "-q", "-o", extracted.string(), first.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunHzl(scratch.Path(), With({"bundle", "-q", "--stub", BrandingStub, "-o", again.string(),
                                     extracted.string()},
                                    options));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The bytes are kept for the comparison after the loop: the loop alone would also pass if hzl
    // ignored the options in both of its runs.
    made[name] = ReadFileBytes(first.string());
    EXPECT_EQ(ReadFileBytes(again.string()), made[name]);
  }
  // The options reached the output: the branded one differs, and is longer by the new strings.
  EXPECT_NE(made["branded"], made["plain"]);
}

// Each refusal: exit 1, one line naming what is at fault, no output and no temporary beside it;
// with -f an existing output keeps its bytes.
TEST(BrandedBundle, RefusalsSayOneLineAndWriteNothing) {
  // All cases share this folder, which works because a refused run must leave it as it found it; a
  // case that left something behind would also fail the listing checks of those after it.
  Scratch scratch;
  CopyRows(scratch / "rows");
  const Bytes ico = ReadFileBytes(Icon);
  // Half of the file keeps the icon directory but not all the image data it points to, hence the
  // complaint about an image outside the file.
  WriteFileBytes((scratch / "cut.ico").string(), Bytes(ico.begin(), ico.begin() + ico.size() / 2));
  // Just the six-byte header: reserved 0, type 1 for an icon, and a count of 0, each a
  // little-endian 16-bit number.
  WriteFileBytes((scratch / "empty.ico").string(), Bytes{0, 0, 1, 0, 0, 0});
  WriteFileBytes((scratch / "text.ico").string(), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
  Bytes badImage = ico;
  // Bytes 18 and 19 are the low half of the first entry's image offset: 6 bytes of header, then 12
  // into the entry. Shifts bind tighter than |, so 0x26 0x00 reads as 38, where the data starts
  // right behind two 16-byte entries. Flipping every bit spoils both the 0x89 of a PNG and the 40
  // that opens a bitmap header.
  badImage[badImage[18] | badImage[19] << 8] ^= 0xFF;  // the first image's first byte
  WriteFileBytes((scratch / "bad_image.ico").string(), badImage);
  fs::create_directory(scratch / "folder.ico");

  struct Case {
    const char* what;
    std::string stub;
    std::vector<std::string> options;
    std::string line;  // the whole message
  };
  const std::string linuxStub = LINUX_STUB;
  const std::string plainStub = WINDOWS_STUB;  // neither MAINICON nor a version block
  // Numbers are tested just past their limit, 65536, also with leading zeros, so neither a digit
  // count nor a wrapped value may decide. \xC3 opens a two-byte character that never ends, and
  // \xED\xA0\x80 would encode a surrogate, which UTF-8 forbids. File names appear in the messages
  // just as the command line gave them.
  const std::vector<Case> cases = {
      {"an icon cut short",
       BrandingStub,
       {"--icon", "cut.ico"},
       "hzl: cut.ico: an icon image lies outside the file"},
      {"an icon without images",
       BrandingStub,
       {"--icon", "empty.ico"},
       "hzl: empty.ico: is an icon file without images"},
      {"not an icon",
       BrandingStub,
       {"--icon", "text.ico"},
       "hzl: text.ico: is not an icon file (no icon directory)"},
      {"a damaged image",
       BrandingStub,
       {"--icon", "bad_image.ico"},
       "hzl: bad_image.ico: is a damaged icon file: image 1 is neither a PNG nor a bitmap"},
      {"a missing icon",
       BrandingStub,
       {"--icon", "missing.ico"},
       "hzl: missing.ico: No such file or directory"},
      {"a folder for an icon",
       BrandingStub,
       {"--icon", "folder.ico"},
       "hzl: folder.ico: is a directory"},
      {"an unknown key",
       BrandingStub,
       {"--version", "Author=Z"},
       "hzl: --version Author: not a key of the version block"},
      {"a key in another case",
       BrandingStub,
       {"--version", "companyname=Z"},
       "hzl: --version companyname: not a key of the version block"},
      {"a fifth number",
       BrandingStub,
       {"--version", "FileVersion=1.2.3.4.5"},
       "hzl: --version FileVersion=1.2.3.4.5: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"a number beyond 16 bits",
       BrandingStub,
       {"--version", "ProductVersion=1.65536.0.0"},
       "hzl: --version ProductVersion=1.65536.0.0: not a version: one to four decimal numbers up "
       "to 65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"a sign",
       BrandingStub,
       {"--version", "FileVersion=-1.2.3.4"},
       "hzl: --version FileVersion=-1.2.3.4: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"a plus sign",
       BrandingStub,
       {"--version", "FileVersion=+1.2.3.4"},
       "hzl: --version FileVersion=+1.2.3.4: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"hex",
       BrandingStub,
       {"--version", "FileVersion=0x1.2.3.4"},
       "hzl: --version FileVersion=0x1.2.3.4: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"a blank",
       BrandingStub,
       {"--version", "ProductVersion=1.2 .3"},
       "hzl: --version ProductVersion=1.2 .3: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"a leading blank",
       BrandingStub,
       {"--version", "FileVersion= 1.2"},
       "hzl: --version FileVersion= 1.2: not a version: one to four decimal numbers up to 65535 "
       "between "
       "dots (2.1 or 2.1.0.7)"},
      {"text behind the numbers",
       BrandingStub,
       {"--version", "ProductVersion=7.0 beta"},
       "hzl: --version ProductVersion=7.0 beta: not a version: one to four decimal numbers up to "
       "65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"an empty version",
       BrandingStub,
       {"--version", "FileVersion="},
       "hzl: --version FileVersion=: not a version: one to four decimal numbers up to 65535 "
       "between "
       "dots (2.1 or 2.1.0.7)"},
      {"a dot at the end",
       BrandingStub,
       {"--version", "FileVersion=2."},
       "hzl: --version FileVersion=2.: not a version: one to four decimal numbers up to 65535 "
       "between "
       "dots (2.1 or 2.1.0.7)"},
      {"a dot at the start",
       BrandingStub,
       {"--version", "FileVersion=.2"},
       "hzl: --version FileVersion=.2: not a version: one to four decimal numbers up to 65535 "
       "between "
       "dots (2.1 or 2.1.0.7)"},
      {"two dots",
       BrandingStub,
       {"--version", "FileVersion=1..2"},
       "hzl: --version FileVersion=1..2: not a version: one to four decimal numbers up to 65535 "
       "between "
       "dots (2.1 or 2.1.0.7)"},
      {"a number of many digits",
       BrandingStub,
       {"--version", "FileVersion=0000000000000000000065536"},
       "hzl: --version FileVersion=0000000000000000000065536: not a version: one to four decimal "
       "numbers up to 65535 between "
       "dots (2.1 or 2.1.0.7)"},
      {"invalid UTF-8",
       BrandingStub,
       {"--version", "Comments=caf\xC3"},
       "hzl: --version Comments: the value is not UTF-8"},
      {"a surrogate in UTF-8",
       BrandingStub,
       {"--version", "Comments=\xED\xA0\x80"},
       "hzl: --version Comments: the value is not UTF-8"},
      {"a bad string behind a good icon",
       BrandingStub,
       {"--icon", Icon, "--version", "ProductName=Z", "--version", "Author=Z"},
       "hzl: --version Author: not a key of the version block"},
      {"an icon for a Linux stub",
       linuxStub,
       {"--icon", Icon},
       "hzl: " + linuxStub +
           ": is a Linux stub: --icon and --version brand Windows "
           "pre-installers only"},
      {"strings for a Linux stub",
       linuxStub,
       {"--version", "ProductName=Z"},
       "hzl: " + linuxStub +
           ": is a Linux stub: --icon and --version brand Windows "
           "pre-installers only"},
      {"a stub without a version block",
       plainStub,
       {"--version", "ProductName=Z"},
       "hzl: " + plainStub + ": has no version block to change"},
      {"a stub without a main icon",
       plainStub,
       {"--icon", Icon},
       "hzl: " + plainStub + ": has no MAINICON icon group to replace"},
      {"a string without its value",
       BrandingStub,
       {"--version", "Comments"},
       "hzl: option --version needs KEY=VALUE (try 'hzl --help')"},
  };
  // Taken after the damaged icons are written, so it includes them.
  const std::string before = scratch.Listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result fresh =
        RunHzl(scratch.Path(),
               With({"bundle", "--stub", c.stub, "-o", "out.exe", (scratch / "rows").string()},
                    c.options));
    EXPECT_EQ(fresh.exitCode, 1);
    EXPECT_EQ(fresh.err, c.line + "\n");
    EXPECT_EQ(fresh.out, "");
    EXPECT_EQ(scratch.Listing(), before);

    const Bytes old = {'o', 'l', 'd'};
    WriteFileBytes((scratch / "kept.exe").string(), old);
    const Result forced = RunHzl(scratch.Path(), With({"bundle", "-f", "--stub", c.stub, "-o",
                                                       "kept.exe", (scratch / "rows").string()},
                                                      c.options));
    EXPECT_EQ(forced.exitCode, 1);
    // The wording was checked in the first run; with -f it is enough that there is one line.
    EXPECT_EQ(Lines(forced.err).size(), 1u) << forced.err;
    EXPECT_EQ(ReadFileBytes((scratch / "kept.exe").string()), old);
    // kept.exe must go, or the listing would differ from before here and in each later case.
    fs::remove(scratch / "kept.exe");
    EXPECT_EQ(scratch.Listing(), before);
  }
}

}  // namespace

namespace {

// -o - writes the installer to standard output: the same bytes as into a file, and nothing else
// beside it; a terminal there is refused with one line before anything is read or written.
TEST(BrandedBundle, DashAsOutputWritesTheInstallerToStandardOutput) {
  Scratch scratch;
  CopyRows(scratch / "rows");
  // The list stops at -o, so what each copy appends first is its output, and then the folder.
  const std::vector<std::string> args = {
      "bundle", "-q", "--stub", BrandingStub, "--version", "FileVersion=2.1", "-o"};
  std::vector<std::string> toFile = args, toOutput = args;
  toFile.insert(toFile.end(), {"file.exe", "rows"});
  toOutput.insert(toOutput.end(), {"-", "rows"});
  ASSERT_EQ(RunHzl(scratch.Path(), toFile).exitCode, 0);
  const Result r = RunHzl(scratch.Path(), toOutput, hzl_testing::OutputTo("piped.exe"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileBytes((scratch / "piped.exe").string()),
            ReadFileBytes((scratch / "file.exe").string()));
  // Taken as a plain name, - would have left a file called that in the scratch folder.
  EXPECT_FALSE(fs::exists(scratch / "-"));
  EXPECT_EQ(scratch.Listing(), "file.exe piped.exe rows");

  const Result terminal = RunHzl(scratch.Path(), toOutput, hzl_testing::OutputTerminal());
  EXPECT_EQ(terminal.exitCode, 1);
  EXPECT_EQ(terminal.err,
            "hzl: standard output: is a terminal; hzl bundle -o - writes the installer to a file "
            "or a pipe\n");
  EXPECT_EQ(scratch.Listing(), "file.exe piped.exe rows");

  // Standard output into one of the rows is refused as -o naming it is.
  const Result intoRow = RunHzl(scratch.Path(), toOutput, hzl_testing::OutputTo("rows/Setup.lst"));
  // The path given is only -, so hzl has to recognise the row from the open standard output
  // itself.
  EXPECT_EQ(intoRow.exitCode, 1);
  EXPECT_NE(intoRow.err.find("a row of the bundle; hzl bundle never writes its inputs"),
            std::string::npos)
      << intoRow.err;
}

}  // namespace
