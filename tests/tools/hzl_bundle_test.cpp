// hzl bundle as a user runs it: a folder of plain and packed rows becomes the stub with the rows
// in its container, found beside hzl without --stub; everything wrong with the folder is told in
// one run, a line each; every broken stub and output stops with one line; nothing is written
// then, and never an input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/containers/linux_container.h"
#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

namespace fs = std::filesystem;
using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

const std::string Stub = HZL_DEFAULT_STUB;
constexpr int Nobody = 65534;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Plain content for the row `name`, different for every row.
Bytes Content(const std::string& name) {
  // Lines are added until there are 3000 bytes or more, so the length follows from the name. For
  // Mailer.ex_ a line is 18 bytes and its number: 10 of 19, 90 of 20 and 49 of 21 give 190 + 1800
  // + 1029 = 3019, the length that the messages about a damaged Mailer.ex_ state. A change to this
  // text or to 3000 changes those messages too.
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += name + " line " + std::to_string(i) + "\r\n";
  return Text(text);
}

std::string PlainName(const std::string& packedName) {
  std::string plain = packedName;
  // Setup.ex_ becomes Setup.exe, but Archiver.dl_ becomes Archiver.dle: hzl takes any last
  // character for the plain file, so one letter serves for all. The name must not be empty.
  plain.back() = 'e';
  return plain;
}

// A bundle folder "rows" in `s`: every compressed row as its plain file (Zandro.exe ...), except
// Mailer.ex_, given packed; the plain rows as themselves.
void MakeFolder(const Scratch& s) {
  fs::create_directory(s / "rows");
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    // The content is keyed by the table's name, Setup.ex_, even in the plain file Setup.exe, so
    // the tests can work out what to expect from the row alone.
    const std::string name = row.FileName;
    const bool compressed = row.Form == bundle::RowForm::Compressed;
    WriteFileBytes((s / "rows" / (compressed ? PlainName(name) : name)).string(), Content(name));
  }
  // pack turns Mailer.exe into Mailer.ex_. The plain file must then be gone, since both forms of
  // one row together are refused. ASSERT_EQ leaves the function by a plain return, so a helper
  // that uses it must return void.
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "-q", "rows/Mailer.exe"}).exitCode, 0);
  fs::remove(s / "rows/Mailer.exe");
}

// `file` replaced by one of `size` bytes that takes no room on the disk.
void Sparse(const fs::path& file, std::uint64_t size) {
  // Removing first makes this a new file rather than a change to an old one's bytes, and does no
  // harm when the name is unused, as with huge. The size is then set without writing the bytes,
  // which read as zeros.
  fs::remove(file);
  WriteFileBytes(file.string(), {});
  fs::resize_file(file, size);
}

// The rows a Linux pre-installer carries, by resource name.
std::vector<Bytes> CarriedRows(const Bytes& made) {
  std::vector<Bytes> rows;
  for (const bundle::StoredRow& row : bundle::linux_container::Read(made.data(), made.size())) {
    rows.emplace_back(made.begin() + static_cast<std::ptrdiff_t>(row.offset),
                      made.begin() + static_cast<std::ptrdiff_t>(row.offset + row.size));
  }
  return rows;
}

TEST(HzlBundle, PutsEveryRowIntoTheStubPackedWherePlainGivenAsItIs) {
  Scratch s;
  MakeFolder(s);
  const std::time_t start = std::time(nullptr);
  const Bytes packedMailer = ReadFileBytes((s / "rows/Mailer.ex_").string());
  Result r = RunHzl(s.Path(), {"bundle", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(s.Listing(), "rows setup_zandro") << "the default output of a Linux stub";

  const Bytes made = ReadFileBytes((s / "setup_zandro").string());
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat info {};
  ASSERT_EQ(::stat((s / "setup_zandro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0111u) << "a program";
  EXPECT_GE(info.st_mtime, start) << "made now, not as old as its stub";

  const auto entries = bundle::linux_container::Read(made.data(), made.size());
  const std::vector<Bytes> carried = CarriedRows(made);
  // Fatal, because the loop uses one index for the entries, the carried rows and the table; it
  // also expects the container to keep the table's order.
  ASSERT_EQ(entries.size(), bundle::BundleTable.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bundle::BundleRow& row = bundle::BundleTable[i];
    SCOPED_TRACE(row.FileName);
    // The container holds resource names in upper case, whatever the table's spelling. toupper
    // needs a value in the range of unsigned char, so the cast must come first.
    std::string upper = row.ResourceName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(entries[i].type, "FILE");
    EXPECT_EQ(entries[i].name, upper);
    const Bytes& data = carried[i];
    if (row.Form == bundle::RowForm::Plain) {
      EXPECT_TRUE(data == Content(row.FileName));
    } else if (std::string(row.FileName) == "Mailer.ex_") {
      EXPECT_TRUE(data == packedMailer) << "a packed row goes in as it is";
    } else {
      // The header is read below, so a shorter row must stop the test here. The stated length lies
      // 4 bytes in, behind the signature, and the stream starts after the header.
      ASSERT_GE(data.size(), expand::HeaderSize);
      const auto length = static_cast<std::int32_t>(expand::HeaderFieldValue(data.data() + 4));
      const auto decoded = expand::DecodeBuffer(
          std::span<const std::uint8_t>(data).subspan(expand::HeaderSize), length);
      // The row is judged by what it unpacks to, so a different packing of the same text still
      // passes.
      EXPECT_FALSE(decoded.Damage);
      EXPECT_TRUE(decoded.Bytes == Content(row.FileName)) << "packed from the plain file";
    }
  }

  // The same folder gives the same bytes; -f replaces, -o names the output.
  r = RunHzl(s.Path(), {"bundle", "-f", "--stub", Stub, "-o", "again", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Naming the default stub outright must give the same bytes as leaving --stub out.
  EXPECT_TRUE(ReadFileBytes((s / "again").string()) == made) << "reproducible";
  WriteFileBytes((s / "again").string(), Text("old"));
  r = RunHzl(s.Path(), {"bundle", "-f", "-o", "again", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "again").string()) == made);
  // With -v, each packed row and the result.
  r = RunHzl(s.Path(), {"bundle", "-v", "-o", "told", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("hzl: rows/Setup.exe: packed as Setup.ex_, "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("hzl: rows -> told: " + std::to_string(made.size()) + " bytes\n"),
            std::string::npos)
      << r.err;
}

// One broken stub, folder or output: what to do to a good setup, and the lines hzl must give.
struct Broken {
  const char* what;
  // Null when the fault lies in the arguments alone; otherwise it runs on the case's own folder
  // after MakeFolder.
  std::function<void(const Scratch&)> breakIt;
  std::vector<std::string> args;  // after "bundle", before the folder
  // The words "already exists" in here also decide that exit status 2 is expected instead of 1.
  std::string lines;              // the whole message
  std::string folder = "rows";    // the FOLDER, last
};

// Every name in `folder` with its bytes (a folder's as empty): what a run must leave as it was.
std::map<std::string, Bytes> Contents(const fs::path& folder) {
  std::map<std::string, Bytes> contents;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows links, so a link to nothing counts as no file and is recorded as
    // empty instead of making ReadFileBytes throw.
    contents[name] = entry.is_regular_file() ? ReadFileBytes(entry.path().string()) : Bytes{};
  }
  return contents;
}

TEST(HzlBundle, EachBrokenStubFolderOrOutputIsToldAndNothingIsWritten) {
  // This helper and the two below it prepare a change that runs later, on the folder the loop
  // builds. They capture by value, because their own parameters are gone by then.
  const auto write = [](const std::string& name, const Bytes& bytes) {
    return [=](const Scratch& s) { WriteFileBytes((s / name).string(), bytes); };
  };
  const auto remove = [](const std::string& name) {
    return [=](const Scratch& s) { fs::remove(s / name); };
  };
  const auto packedWith = [](const std::function<void(Bytes&)>& change) {
    return [=](const Scratch& s) {
      Bytes packed = ReadFileBytes((s / "rows/Mailer.ex_").string());
      change(packed);
      WriteFileBytes((s / "rows/Mailer.ex_").string(), packed);
    };
  };
  // Signature and a little-endian length of 16, with no stream behind it: enough to stand in as
  // the packed form, since having both forms is the fault reported.
  const Bytes header{'!', 'H', 'Z', 'L', 0x10, 0, 0, 0};
  // Each message is compared whole, so a case fails on an extra line as well as on a wrong word.
  // Sizes in them follow from the setup: the length with its top bit set is 2147483648 + 3019 =
  // 2147486667, from the 3019 bytes of Mailer.exe.
  const std::vector<Broken> cases = {
      {"a stub that is no executable",
       write("text", Text("#!/bin/sh\n")),
       {"--stub", "text"},
       "hzl: text: is not a pre-installer stub\n"},
      {"a stub that starts like a Windows one and is not",
       write("mz", Text("MZ and no more")),
       {"--stub", "mz"},
       "hzl: mz: is not a pre-installer stub: not a Windows executable (no PE header)\n"},
      {"a program that is no stub",
       nullptr,
       {"--stub", HZL_PATH},
       std::string("hzl: ") + HZL_PATH +
           ": is not a pre-installer stub: it carries no stub mark\n"},
      {"a stub cut short",
       [](const Scratch& s) {
         Bytes stub = ReadFileBytes(Stub);
         // 1000 bytes keep the ELF header, which still gives the old place of the section header
         // table, now beyond the end.
         stub.resize(1000);
         WriteFileBytes((s / "cut").string(), stub);
       },
       {"--stub", "cut"},
       "hzl: cut: is not a pre-installer stub: the file is cut short: its section header table "
       "lies outside the file\n"},
      {"a stub with bytes behind it",
       [](const Scratch& s) {
         Bytes stub = ReadFileBytes(Stub);
         stub.push_back('x');
         WriteFileBytes((s / "junk").string(), stub);
       },
       {"--stub", "junk"},
       "hzl: junk: has 1 bytes behind its image; give the stub as it was built\n"},
      {"a stub far larger than any stub, refused before it is read",
       [](const Scratch& s) { Sparse(s / "huge", std::uint64_t{1} << 32); },
       {"--stub", "huge"},
       "hzl: huge: is not a pre-installer stub: 4294967296 bytes, and a stub is at most 67108864 "
       "bytes\n"},
      {"a stub whose mark lies in a section that is not loaded",
       [](const Scratch& s) {
         fs::copy_file(Stub, s / "unloaded");
         // The script changes the copy, never the build's own stub. The quotes keep a path with
         // blanks in one piece for the shell, and system gives 0 only when the command ran and
         // exited with 0.
         ASSERT_EQ(std::system(("'" PYTHON "' '" PATCHER "' '" + (s / "unloaded").string() +
                                "' elf-unalloc .note.hzl.stub")
                                   .c_str()),
                   0);
       },
       {"--stub", "unloaded"},
       "hzl: unloaded: is not a pre-installer stub: its stub mark is of another kind or format\n"},
      {"a missing stub", nullptr, {"--stub", "none"}, "hzl: none: No such file or directory\n"},
      {"a stub that is a folder", nullptr, {"--stub", "rows"}, "hzl: rows: is a directory\n"},
      {"a stub that already carries a bundle",
       [](const Scratch& s) {
         ASSERT_EQ(RunHzl(s.Path(), {"bundle", "-q", "-o", "made", "rows"}).exitCode, 0);
       },
       {"--stub", "made"},
       "hzl: made: already carries a bundle; give the stub without one\n"},
      {"a missing plain row", remove("rows/Terms.txt"), {}, "hzl: rows/Terms.txt: is missing\n"},
      {"a plain row that is a folder",
       [](const Scratch& s) {
         fs::remove(s / "rows/Terms.txt");
         fs::create_directory(s / "rows/Terms.txt");
       },
       {},
       "hzl: rows/Terms.txt: is a folder, not a file\n"},
      {"a compressed row in neither form",
       remove("rows/Setup.exe"),
       {},
       "hzl: rows/Setup.ex_: is missing: give it packed, or as the plain file it is packed from, "
       "named Setup.ex and one more character\n"},
      {"a plain file under a packed name",
       [](const Scratch& s) { fs::rename(s / "rows/Setup.exe", s / "rows/Setup.ex_"); },
       {},
       "hzl: rows/Setup.ex_: is not a compressed file (no !HZL signature); give the plain file "
       "as rows/Setup.ex?, and hzl packs it\n"},
      {"both forms of one row",
       write("rows/Setup.ex_", header),
       {},
       "hzl: rows/Setup.ex_: is given twice, packed and as the plain file Setup.exe: keep one of "
       "them\n"},
      {"two plain forms of one row",
       write("rows/Setup.exf", Text("x")),
       {},
       "hzl: rows/Setup.exe: and Setup.exf could each be the plain file of Setup.ex_: keep one of "
       "them\n"},
      {"a symbolic link for a row",
       [](const Scratch& s) {
         // The link's target is read from the folder rows, so ../Terms.txt is the file just moved
         // out. Its content is good, and the link alone is the reason to refuse.
         fs::rename(s / "rows/Terms.txt", s / "Terms.txt");
         fs::create_symlink("../Terms.txt", s / "rows/Terms.txt");
       },
       {},
       "hzl: rows/Terms.txt: is a symbolic link (use -f to follow it)\n"},
      {"a symbolic link to nothing for a row, without -f",
       [](const Scratch& s) {
         // The target is missing, yet the line is the same as for a good link: without -f hzl says
         // nothing about what the link leads to.
         fs::remove(s / "rows/Terms.txt");
         fs::create_symlink("../nowhere.txt", s / "rows/Terms.txt");
       },
       {},
       "hzl: rows/Terms.txt: is a symbolic link (use -f to follow it)\n"},
      {"a symbolic link to nothing for a packed row's plain file, without -f",
       [](const Scratch& s) {
         fs::remove(s / "rows/Setup.exe");
         fs::create_symlink("../nowhere.exe", s / "rows/Setup.exe");
       },
       {},
       "hzl: rows/Setup.exe: is a symbolic link (use -f to follow it)\n"},
      {"a packed row cut short in its header",
       write("rows/Mailer.ex_", Text("!HZL\x01")),
       {},
       "hzl: rows/Mailer.ex_: is cut short: 5 bytes, less than the 8-byte header of a compressed "
       "file\n"},
      {"a packed row cut short in its stream",
       packedWith([](Bytes& p) { p.resize(p.size() / 2); }),
       {},
       "hzl: rows/Mailer.ex_: damaged: the stream ends before its stated length of 3019 bytes\n"},
      {"a packed row with a byte behind its stream",
       packedWith([](Bytes& p) { p.push_back(0); }),
       {},
       "hzl: rows/Mailer.ex_: has 1 byte behind its stream; it must end where its stream does\n"},
      {"a packed row of two streams",
       packedWith([](Bytes& p) {
         // A copy is needed, as insert must not be given a range from the vector it grows.
         const Bytes once = p;
         p.insert(p.end(), once.begin(), once.end());
       }),
       {},
       "hzl: rows/Mailer.ex_: holds 2 streams one after another; it must be a single one\n"},
      {"a packed row whose length has its top bit set",
       packedWith([](Bytes& p) { p[7] = 0x80; }),
       {},
       "hzl: rows/Mailer.ex_: states a length of 2147486667 bytes, beyond the signed 32-bit "
       "length a packed row has (at most 2147483647)\n"},
      {"an OUTPUT that exists",
       write("setup_zandro", Text("old")),
       {},
       "hzl: setup_zandro: already exists (use -f to replace it)\n"},
      {"an OUTPUT that is a folder, even with -f",
       [](const Scratch& s) { fs::create_directory(s / "setup_zandro"); },
       {"-f"},
       "hzl: setup_zandro: is a directory\n"},
      {"an OUTPUT that is a row, even with -f",
       nullptr,
       {"-f", "-o", "rows/Terms.txt"},
       "hzl: rows/Terms.txt: is rows/Terms.txt, a row of the bundle; hzl bundle never writes its "
       "inputs\n"},
      {"an OUTPUT that is a row by another path",
       nullptr,
       {"-f", "-o", "rows/../rows/Setup.lst"},
       "hzl: rows/../rows/Setup.lst: is rows/Setup.lst, a row of the bundle; hzl bundle never "
       "writes its inputs\n"},
      {"an OUTPUT that is a hard link to a packed row",
       [](const Scratch& s) { fs::create_hard_link(s / "rows/Mailer.ex_", s / "link"); },
       {"-f", "-o", "link"},
       "hzl: link: is rows/Mailer.ex_, a row of the bundle; hzl bundle never writes its inputs\n"},
      {"an OUTPUT that is a hard link to a plain file packed into a row",
       [](const Scratch& s) { fs::create_hard_link(s / "rows/Zandro.exe", s / "link"); },
       {"-f", "-o", "link"},
       "hzl: link: is rows/Zandro.exe, a row of the bundle; hzl bundle never writes its inputs\n"},
      {"an OUTPUT that is the stub",
       [](const Scratch& s) { fs::copy_file(Stub, s / "stub"); },
       {"-f", "--stub", "stub", "-o", "stub"},
       "hzl: stub: is the stub stub; hzl bundle never writes its inputs\n"},
      {"a FOLDER that is a file",
       nullptr,
       {"-o", "out"},
       "hzl: rows/Terms.txt: is not a directory\n",
       "rows/Terms.txt"},
      {"a missing FOLDER, checked before the OUTPUT",
       write("out", Text("old")),
       {"-o", "out"},
       "hzl: nowhere: No such file or directory\n",
       "nowhere"},
      {"a broken FOLDER, checked before the OUTPUT",
       [](const Scratch& s) {
         // out exists and -f is absent, so a check of the output first would say that it already
         // exists; the missing row has to win.
         WriteFileBytes((s / "out").string(), Text("old"));
         fs::remove(s / "rows/ReadMe.txt");
       },
       {"-o", "out"},
       "hzl: rows/ReadMe.txt: is missing\n"},
      {"every fault of a folder in one run, a line each",
       [](const Scratch& s) {
         // Four rows, each with another fault. Zandro.ex_ also lacks the signature but is reported
         // only as given twice. The lines follow hzl's own order, not the order of the changes
         // here.
         fs::remove(s / "rows/Archiver.dle");
         fs::remove(s / "rows/Terms.txt");
         WriteFileBytes((s / "rows/Mailer.ex_").string(), Text("plain"));
         WriteFileBytes((s / "rows/Zandro.ex_").string(), Text("plain"));
       },
       {},
       "hzl: rows/Zandro.ex_: is given twice, packed and as the plain file Zandro.exe: keep one "
       "of them\n"
       "hzl: rows/Archiver.dl_: is missing: give it packed, or as the plain file it is packed "
       "from, named Archiver.dl and one more character\n"
       "hzl: rows/Terms.txt: is missing\n"
       "hzl: rows/Mailer.ex_: is not a compressed file (no !HZL signature); give the plain file "
       "as rows/Mailer.ex?, and hzl packs it\n"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    MakeFolder(s);
    if (c.breakIt) c.breakIt(s);
    // Both records are taken after breakIt, so what the case itself added counts as already there.
    // Listing shows rows as one name; Contents sees changes inside it.
    const std::string before = s.Listing();
    const auto rowsBefore = Contents(s / "rows");
    std::vector<std::string> args = {"bundle"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(c.folder);
    const Result r = RunHzl(s.Path(), args);
    // An OUTPUT left as it was is gzip's warning; the rest are failures.
    EXPECT_EQ(r.exitCode, c.lines.find("already exists") != std::string::npos ? 2 : 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.lines);
    EXPECT_EQ(s.Listing(), before) << "no output and no temporary";
    EXPECT_TRUE(Contents(s / "rows") == rowsBefore) << "the folder as it was";
  }
}

// Files that are no row are named, left out, and the pre-installer is made: exit 2, as gzip's
// warnings give; -q keeps the lines back but not the status.
TEST(HzlBundle, FilesOfNoRowAreWarnedAboutAndLeftOut) {
  Scratch s;
  MakeFolder(s);
  ASSERT_EQ(RunHzl(s.Path(), {"bundle", "-q", "-o", "clean", "rows"}).exitCode, 0);
  WriteFileBytes((s / "rows/notes.txt").string(), Text("mine"));
  fs::create_directory(s / "rows/old");
  Result r = RunHzl(s.Path(), {"bundle", "-o", "warned", "rows"});
  EXPECT_EQ(r.exitCode, 2);
  const std::string notes = "hzl: rows/notes.txt: is no row of the bundle; left out\n";
  const std::string old = "hzl: rows/old: is a folder that is no row of the bundle; left out\n";
  // Either order is right, since a directory is listed in no fixed order.
  EXPECT_TRUE(r.err == notes + old || r.err == old + notes) << r.err;
  // Leaving a file out must not show in the product: not a byte may differ.
  EXPECT_TRUE(ReadFileBytes((s / "warned").string()) == ReadFileBytes((s / "clean").string()));
  r = RunHzl(s.Path(), {"bundle", "-q", "-o", "quiet", "rows"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(s / "quiet"));
}

// hzl's one rule for a symbolic link among its inputs: followed with -f only.
TEST(HzlBundle, ASymbolicLinkForARowIsFollowedWithForceOnly) {
  Scratch s;
  MakeFolder(s);
  ASSERT_EQ(RunHzl(s.Path(), {"bundle", "-q", "-o", "direct", "rows"}).exitCode, 0);
  fs::rename(s / "rows/ReadMe.txt", s / "ReadMe.txt");
  fs::create_symlink("../ReadMe.txt", s / "rows/ReadMe.txt");
  fs::rename(s / "rows/Setup.exe", s / "Setup.exe");
  // This link is for a file that still has to be packed, and the one above for a row stored as it
  // is, so both ways of taking a row meet a link.
  fs::create_symlink(s / "Setup.exe", s / "rows/Setup.exe");
  Result r = RunHzl(s.Path(), {"bundle", "-o", "linked", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: rows/ReadMe.txt: is a symbolic link (use -f to follow it)\n"
            "hzl: rows/Setup.exe: is a symbolic link (use -f to follow it)\n");
  EXPECT_FALSE(fs::exists(s / "linked"));
  r = RunHzl(s.Path(), {"bundle", "-f", "-o", "linked", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Equal bytes show that the targets' content went in, under the rows' own names.
  EXPECT_TRUE(ReadFileBytes((s / "linked").string()) == ReadFileBytes((s / "direct").string()));
  // A link to nothing, followed, is still refused.
  fs::remove(s / "ReadMe.txt");
  // ReadMe.txt was removed but its link is left, so -f gets past the link and fails at the target.
  r = RunHzl(s.Path(), {"bundle", "-f", "-o", "dangling", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: rows/ReadMe.txt: is a symbolic link to nothing\n");
}

// A folder that its user may enter but not list, as a second user meets it.
TEST(HzlBundle, AFolderThatCannotBeListedIsAnError) {
  // Root is needed to switch to another user, and the switch is needed because root may list any
  // folder whatever its mode.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run hzl as a second user, as CI does";
  Scratch s;
  MakeFolder(s);
  // The second user gets a copy of the stub in the scratch folder, as the built one may lie where
  // only its owner can go.
  fs::copy_file(Stub, s / "stub");
  ::chmod(s.Path().c_str(), 0777);
  ::chmod((s / "stub").c_str(), 0755);
  // The files are opened to everyone, and 0311 leaves other users just the search bit on rows.
  // Files in it can then be opened by name, so the listing is all that can fail.
  for (const auto& entry : fs::directory_iterator(s / "rows")) ::chmod(entry.path().c_str(), 0644);
  ::chmod((s / "rows").c_str(), 0311);
  const Result r = RunHzl(s.Path(), {"bundle", "--stub", "stub", "-o", "out", "rows"},
                          hzl_testing::AsUser(Nobody));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: rows: cannot be listed: Permission denied\n");
  EXPECT_FALSE(fs::exists(s / "out"));
}

// Without --stub: beside hzl, then where cmake --install puts it; neither gives one line that
// says where it looked and names --stub.
// `command` run by the shell in the scratch folder: its exit status and standard error.
Result RunProgram(const Scratch& s, const std::string& command) {
  // Standard error goes to a file inside the scratch folder, removed again below so that later
  // listings do not show it.
  const std::string err = (s / "err.txt").string();
  Result r;
  const int status =
      std::system(("cd '" + s.Path().string() + "' && " + command + " 2>'" + err + "'").c_str());
  // system returns a wait status, not an exit code: WEXITSTATUS has a meaning only after
  // WIFEXITED, and -1 matches no status that a test expects.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes text = ReadFileBytes(err);
  r.err.assign(text.begin(), text.end());
  fs::remove(err);
  return r;
}

TEST(HzlBundle, TheDefaultStubIsBesideHzlOrInItsInstalledPlace) {
  Scratch s;
  MakeFolder(s);
  fs::create_directories(s / "beside");
  // hzl looks for its stub from where its program file lies, so a copy in a new folder finds none
  // beside it.
  fs::copy_file(HZL_PATH, s / "beside/hzl");
  Result r = RunProgram(s, "beside/hzl bundle -o none rows");
  EXPECT_EQ(r.exitCode, 1);
  // The message gives resolved paths, and the scratch folder may be reached through a link, so it
  // is made canonical before the comparison. The second place is lib/preinstaller beside the
  // program's folder, not inside it.
  const std::string folder = fs::canonical(s.Path()).string();
  EXPECT_EQ(r.err, "hzl: " + folder + "/beside/stub: No such file or directory, nor " + folder +
                       "/lib/preinstaller/stub; name the pre-installer stub with --stub FILE\n");
  EXPECT_FALSE(fs::exists(s / "none"));

  fs::copy_file(Stub, s / "beside/stub");
  r = RunProgram(s, "beside/hzl bundle -q -o made rows");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CarriedRows(ReadFileBytes((s / "made").string())).size(), bundle::BundleTable.size());
}

// Rows too large for the format or the container are refused by their size, before a byte of
// them is read: sparse files of several GB cost nothing here.
TEST(HzlBundle, RowsBeyondTheLimitsAreRefusedByTheirSize) {
  Scratch s;
  MakeFolder(s);
  const auto sparse = [&](const std::string& name, std::uint64_t size) {
    Sparse(s / "rows" / name, size);
  };
  sparse("Zandro.exe", std::uint64_t{1} << 31);  // one more than a stated length holds
  // The size is 4294967296 + 16, so its low 32 bits are 16: a size cut to 32 bits would look like
  // a tiny row. The row is stored plain, so it meets the container's limit and not that of the
  // packed format.
  sparse("ReadMe.txt", (std::uint64_t{1} << 32) + 16);
  const Result r = RunHzl(s.Path(), {"bundle", "-o", "big", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: rows/Zandro.exe: is 2147483648 bytes; packed as Zandro.ex_ it would state its "
            "length as a signed 32-bit number, at most 2147483647 bytes\n"
            "hzl: rows/ReadMe.txt: is 4294967312 bytes; a row of a Linux pre-installer is at most "
            "4294967295 bytes\n");
  EXPECT_FALSE(fs::exists(s / "big"));
}

// A Windows pre-installer is mapped whole into a 32-bit process: its rows have a lower limit,
// for each and for all together; on the hand-made stub, which lacks the large-address flag, the
// lower one of 1 GiB less 16 MiB.
TEST(HzlBundle, RowsBeyondTheWindowsLimitsAreRefusedByTheirSize) {
  Scratch s;
  MakeFolder(s);
  const auto sparse = [&](const std::string& name, std::uint64_t size) {
    Sparse(s / "rows" / name, size);
  };
  // 2^30 is 1073741824, which is 16 MiB over the limit of 1073741824 - 16777216 = 1056964608.
  sparse("ReadMe.txt", std::uint64_t{1} << 30);
  Result r = RunHzl(s.Path(), {"bundle", "--stub", PE_STUB_FIXTURE, "-o", "big.exe", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: rows/ReadMe.txt: is 1073741824 bytes; a row of a Windows pre-installer is at "
            "most 1056964608 bytes\n");
  // Two rows of 629145600 bytes are each below 1056964608 but come to 1258291200 together. The
  // other rows add a little that depends on the packing, so the check below looks at the first
  // digits only.
  sparse("ReadMe.txt", std::uint64_t{600} << 20);
  sparse("Terms.txt", std::uint64_t{600} << 20);
  r = RunHzl(s.Path(), {"bundle", "--stub", PE_STUB_FIXTURE, "-o", "big.exe", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  // 1200 MiB and the packed and plain rows beside them.
  EXPECT_EQ(r.err.rfind("hzl: rows: its rows come to 125829", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("the rows of a Windows pre-installer come to at most 1056964608 bytes\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(s / "big.exe"));
}

// A large-address-aware stub, as the Windows build links its own, raises both limits to what
// 1.5 GiB of image leave: a row of that size passes (the rows all together then do not), one byte
// more does not. The hand-made stub, its flag set: the bit alone decides.
TEST(HzlBundle, ALargeAddressAwareStubsRowsHaveTheLargerWindowsLimits) {
  Scratch s;
  MakeFolder(s);
  Bytes stub = ReadFileBytes(PE_STUB_FIXTURE);
  // The field at 0x3C gives the place of the PE header, little-endian; two of its four bytes are
  // enough while it lies below 65536. Bytes 0x80 0x00, for example, give 128.
  const std::size_t peHeader = stub[0x3C] | stub[0x3D] << 8;
  constexpr std::size_t Characteristics = 4 + 18;  // behind "PE\0\0", in the COFF header
  constexpr std::uint8_t LargeAddressAware = 0x20;
  // If the bit were set already, the line below would change nothing and the test would not show
  // that the bit decides.
  ASSERT_EQ(stub[peHeader + Characteristics] & LargeAddressAware, 0);
  stub[peHeader + Characteristics] |= LargeAddressAware;
  WriteFileBytes((s / "large.exe").string(), stub);
  constexpr std::uint64_t Limit = 1593835520;  // 1.5 GiB less 16 MiB

  Sparse(s / "rows" / "ReadMe.txt", Limit + 1);
  Result r = RunHzl(s.Path(), {"bundle", "--stub", "large.exe", "-o", "big.exe", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: rows/ReadMe.txt: is 1593835521 bytes; a row of a Windows pre-installer is at "
            "most 1593835520 bytes\n");
  // Exactly the limit passes as a single row, but the other rows push the sum over it, so the
  // refusal must now speak of all rows.
  Sparse(s / "rows" / "ReadMe.txt", Limit);
  r = RunHzl(s.Path(), {"bundle", "--stub", "large.exe", "-o", "big.exe", "rows"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("hzl: rows: its rows come to ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("the rows of a Windows pre-installer come to at most 1593835520 bytes\n"),
            std::string::npos)
      << r.err;
  // The message for one row has these words and the one for the sum has not, so the row itself was
  // accepted.
  EXPECT_EQ(r.err.find("a row of a"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(s / "big.exe"));
}

#ifdef PREINSTALLER_EXE
// The build makes its pre-installer as users make theirs: the stub, then the rows by hzl bundle.
TEST(HzlBundle, TheBuildsPreinstallerIsTheStubWithTheRows) {
  const Bytes made = ReadFileBytes(PREINSTALLER_EXE);
  const auto rows = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  const std::vector<Bytes> carried = CarriedRows(made);
  ASSERT_EQ(carried.size(), bundle::BundleTable.size());
  for (std::size_t i = 0; i < carried.size(); ++i) {
    // Row i is matched to its file by the table's name, so the build's rows must lie in the
    // table's order.
    const testing_support::ManifestRow& row = rows.at(bundle::BundleTable[i].FileName);
    EXPECT_TRUE(carried[i] == ReadFileBytes(row.file)) << row.name;
  }
}
#endif

TEST(HzlBundle, TakesOneFolder) {
  Scratch s;
  // No folder is made for these runs: the arguments are judged first, so a and b need not exist.
  Result r = RunHzl(s.Path(), {"bundle"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: bundle needs the FOLDER of the bundle's files (try 'hzl --help')\n");
  r = RunHzl(s.Path(), {"bundle", "a", "b"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: bundle takes one FOLDER, not 2 (try 'hzl --help')\n");
  r = RunHzl(s.Path(), {"bundle", "-c", "a"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: unknown option -c for bundle (try 'hzl --help')\n");
}

}  // namespace
