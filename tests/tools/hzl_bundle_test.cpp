// hzl bundle as a user runs it: a folder of plain and packed rows becomes the stub with the rows
// in a section of their own, found beside hzl without --stub; every broken stub, folder and
// output stops with one line, exit 1 and nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/bundle_table.h"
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

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Plain content for the row `name`, different for every row.
Bytes Content(const std::string& name) {
  std::string text;
  for (int i = 0; text.size() < 3000; ++i) text += name + " line " + std::to_string(i) + "\r\n";
  return Text(text);
}

std::string PlainName(const std::string& packedName) {
  std::string plain = packedName;
  plain.back() = 'e';
  return plain;
}

// A bundle folder "rows" in `s`: every compressed row as its plain file (Zandro.exe ...), except
// Mailer.ex_, given packed; the plain rows as themselves.
void MakeFolder(const Scratch& s) {
  fs::create_directory(s / "rows");
  for (const app::BundleRow& row : app::BundleTable) {
    const std::string name = row.FileName;
    const bool compressed = row.Form == app::RowForm::Compressed;
    WriteFileBytes((s / "rows" / (compressed ? PlainName(name) : name)).string(), Content(name));
  }
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "-q", "rows/Mailer.exe"}).exitCode, 0);
  fs::remove(s / "rows/Mailer.exe");
}

TEST(HzlBundle, AppendsEveryRowToTheStubPackedWherePlainGivenAsItIs) {
  Scratch s;
  MakeFolder(s);
  const std::time_t start = std::time(nullptr);
  const Bytes packedMailer = ReadFileBytes((s / "rows/Mailer.ex_").string());
  Result r = RunHzl(s.Path(), {"bundle", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(s.Listing(), "rows setup_zandro") << "the default output of a Linux stub";

  const Bytes made = ReadFileBytes((s / "setup_zandro").string());
  const Bytes stub = ReadFileBytes(Stub);
  ASSERT_GT(made.size(), stub.size());
  struct stat info {};
  ASSERT_EQ(::stat((s / "setup_zandro").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0111, 0111u) << "a program";
  EXPECT_GE(info.st_mtime, start) << "made now, not as old as its stub";

  const auto entries = bundle::linux_container::Read(made.data(), made.size());
  ASSERT_EQ(entries.size(), app::BundleTable.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const app::BundleRow& row = app::BundleTable[i];
    SCOPED_TRACE(row.FileName);
    std::string upper = row.ResourceName;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(entries[i].type, "FILE");
    EXPECT_EQ(entries[i].name, upper);
    const Bytes data(made.begin() + entries[i].offset,
                     made.begin() + entries[i].offset + entries[i].size);
    if (row.Form == app::RowForm::Plain) {
      EXPECT_TRUE(data == Content(row.FileName));
    } else if (std::string(row.FileName) == "Mailer.ex_") {
      EXPECT_TRUE(data == packedMailer) << "a packed row goes in as it is";
    } else {
      ASSERT_GE(data.size(), expand::HeaderSize);
      const auto length = static_cast<std::int32_t>(expand::HeaderFieldValue(data.data() + 4));
      const auto decoded = expand::DecodeBuffer(
          std::span<const std::uint8_t>(data).subspan(expand::HeaderSize), length);
      EXPECT_FALSE(decoded.Damage);
      EXPECT_TRUE(decoded.Bytes == Content(row.FileName)) << "packed from the plain file";
    }
  }

  // The same folder gives the same bytes; -f replaces, -o names the output.
  r = RunHzl(s.Path(), {"bundle", "-f", "--stub", Stub, "-o", "again", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "again").string()) == made) << "reproducible";
  WriteFileBytes((s / "again").string(), Text("old"));
  r = RunHzl(s.Path(), {"bundle", "-f", "-o", "again", "rows"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "again").string()) == made);
}

// One broken stub, folder or output: what to do to a good setup, and the line hzl must give.
struct Broken {
  const char* what;
  std::function<void(const Scratch&)> breakIt;
  std::vector<std::string> args;  // after "bundle"
  std::string line;               // the whole message, with FOLDER for the rows' folder
};

TEST(HzlBundle, EachBrokenStubFolderOrOutputGivesOneLineAndNoOutput) {
  const auto write = [](const std::string& name, const Bytes& bytes) {
    return [=](const Scratch& s) { WriteFileBytes((s / name).string(), bytes); };
  };
  const auto remove = [](const std::string& name) {
    return [=](const Scratch& s) { fs::remove(s / name); };
  };
  const Bytes header{'!', 'H', 'Z', 'L', 0x10, 0, 0, 0};
  const std::vector<Broken> cases = {
      {"a stub that is no executable",
       write("text", Text("#!/bin/sh\n")),
       {"--stub", "text"},
       "hzl: text: is not a pre-installer stub: neither an ELF nor a Windows executable"},
      {"a stub that starts like a Windows one and is not",
       write("mz", Text("MZ and no more")),
       {"--stub", "mz"},
       "hzl: mz: is not a pre-installer stub: not a Windows executable (no PE header)"},
      {"a missing stub", nullptr, {"--stub", "none"}, "hzl: none: No such file or directory"},
      {"a stub that is a folder", nullptr, {"--stub", "rows"}, "hzl: rows: is a directory"},
      {"a stub that already carries a bundle",
       [](const Scratch& s) {
         ASSERT_EQ(RunHzl(s.Path(), {"bundle", "-q", "-o", "made", "rows"}).exitCode, 0);
       },
       {"--stub", "made"},
       "hzl: made: already carries a bundle; give the stub without one"},
      {"a missing plain row", remove("rows/Terms.txt"), {}, "hzl: rows/Terms.txt: is missing"},
      {"a plain row that is a folder",
       [](const Scratch& s) {
         fs::remove(s / "rows/Terms.txt");
         fs::create_directory(s / "rows/Terms.txt");
       },
       {},
       "hzl: rows/Terms.txt: is a folder, not a file"},
      {"a compressed row in neither form",
       remove("rows/Setup.exe"),
       {},
       "hzl: rows/Setup.ex_: is missing, packed or as the plain file rows/Setup.ex? it is packed "
       "from"},
      {"a plain file under a packed name",
       [](const Scratch& s) { fs::rename(s / "rows/Setup.exe", s / "rows/Setup.ex_"); },
       {},
       "hzl: rows/Setup.ex_: is not a compressed file (no !HZL signature); a plain file goes "
       "under its own name, rows/Setup.ex?, and hzl packs it"},
      {"both forms of one row",
       write("rows/Setup.ex_", header),
       {},
       "hzl: rows/Setup.ex_: and rows/Setup.exe are two forms of one row: keep the packed or the "
       "plain one"},
      {"two plain forms of one row",
       write("rows/Setup.exf", Text("x")),
       {},
       "hzl: rows/Setup.exe: and rows/Setup.exf could each be the plain form of rows/Setup.ex_: "
       "keep one"},
      {"a packed row cut short in its header",
       write("rows/Mailer.ex_", Text("!HZL\x01")),
       {},
       "hzl: rows/Mailer.ex_: is cut short: 5 bytes, less than the 8-byte header of a "
       "compressed file"},
      {"a packed row cut short in its stream",
       [](const Scratch& s) {
         Bytes packed = ReadFileBytes((s / "rows/Mailer.ex_").string());
         packed.resize(packed.size() / 2);
         WriteFileBytes((s / "rows/Mailer.ex_").string(), packed);
       },
       {},
       "hzl: rows/Mailer.ex_: damaged: the stream ends before its stated length of 3019 bytes"},
      {"an OUTPUT that exists",
       write("setup_zandro", Text("old")),
       {},
       "hzl: setup_zandro: already exists (use -f to replace it)"},
      {"an OUTPUT that is a folder, even with -f",
       [](const Scratch& s) { fs::create_directory(s / "setup_zandro"); },
       {"-f"},
       "hzl: setup_zandro: is a directory"},
      {"a FOLDER that is a file",
       nullptr,
       {"-o", "out", "rows/Terms.txt"},
       "hzl: rows/Terms.txt: is not a directory"},
      {"a missing FOLDER",
       nullptr,
       {"-o", "out", "nowhere"},
       "hzl: nowhere: No such file or directory"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch s;
    MakeFolder(s);
    if (c.breakIt) c.breakIt(s);
    const std::string before = s.Listing();
    const Bytes oldOutput = fs::is_regular_file(s / "setup_zandro")
                                ? ReadFileBytes((s / "setup_zandro").string())
                                : Bytes{};
    std::vector<std::string> args = {"bundle"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const bool namesFolder =
        !c.args.empty() && (c.args.back().rfind("rows/", 0) == 0 || c.args.back() == "nowhere");
    if (!namesFolder) args.push_back("rows");
    const Result r = RunHzl(s.Path(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line + "\n");
    EXPECT_EQ(s.Listing(), before) << "no output and no temporary";
    if (!oldOutput.empty()) {
      EXPECT_TRUE(ReadFileBytes((s / "setup_zandro").string()) == oldOutput);
    }
  }
}

#ifdef PREINSTALLER_EXE
// The build makes its pre-installer as users make theirs: the stub, then the rows by hzl bundle.
TEST(HzlBundle, TheBuildsPreinstallerIsTheStubWithTheRows) {
  const Bytes made = ReadFileBytes(PREINSTALLER_EXE);
  const Bytes stub = ReadFileBytes(Stub);
  ASSERT_NO_THROW(bundle::linux_container::CheckStub(stub));
  ASSERT_GT(made.size(), stub.size());
  const auto rows = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  const auto entries = bundle::linux_container::Read(made.data(), made.size());
  ASSERT_EQ(entries.size(), app::BundleTable.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const testing_support::ManifestRow& row = rows.at(app::BundleTable[i].FileName);
    EXPECT_TRUE(Bytes(made.begin() + entries[i].offset,
                      made.begin() + entries[i].offset + entries[i].size) ==
                ReadFileBytes(row.file))
        << row.name;
  }
}
#endif

TEST(HzlBundle, TakesOneFolder) {
  Scratch s;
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
