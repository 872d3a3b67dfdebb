// hzl list, test and extract on pre-installers of both forms, made by the containers' writers from
// this build's stub (Linux), a hand-made PE stub (Windows) and the rows this build embeds, and on
// the Windows one signed by osslsigncode: the rows as the build's manifest lists them, damaged
// rows named, hostile containers refused with nothing written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/containers/linux_container.h"
#include "bundle/containers/windows_container.h"
#include "expand/hzl_format.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/system_call_filter.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

// Rows in memory, under the names given.
class MemoryRows : public bundle::RowSource {
 public:
  void Add(std::string name, Bytes data) { rows_.push_back({std::move(name), std::move(data)}); }
  std::size_t Count() const override { return rows_.size(); }
  std::string ResourceName(std::size_t row) const override { return rows_[row].first; }
  std::uint64_t Size(std::size_t row) const override { return rows_[row].second.size(); }
  void Read(std::size_t row, const bundle::ByteSink& sink) override {
    sink(rows_[row].second.data(), rows_[row].second.size());
  }
  Bytes& Data(std::size_t row) { return rows_[row].second; }
  std::string& Name(std::size_t row) { return rows_[row].first; }
  void Drop(std::size_t row) { rows_.erase(rows_.begin() + static_cast<long>(row)); }

 private:
  std::vector<std::pair<std::string, Bytes>> rows_;
};

enum class Form { Linux, Windows };

// The embedded file of each row, by the table's file name.
const std::map<std::string, testing_support::ManifestRow>& Manifest() {
  static const auto manifest = testing_support::ReadBundleManifest(BUNDLE_MANIFEST);
  return manifest;
}

// The rows of this build's bundle, in table order, under their resource names.
MemoryRows BuildRows() {
  MemoryRows rows;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    rows.Add(row.ResourceName, ReadFileBytes(Manifest().at(row.FileName).file));
  }
  return rows;
}

// Rows from a folder under the table's file names, as hzl bundle takes them.
MemoryRows FolderRows(const fs::path& folder) {
  MemoryRows rows;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    rows.Add(row.ResourceName, ReadFileBytes((folder / row.FileName).string()));
  }
  return rows;
}

Bytes Installer(Form form, MemoryRows& rows) {
  Bytes out;
  const bundle::ByteSink sink = [&out](const std::uint8_t* b, std::size_t n) {
    out.insert(out.end(), b, b + n);
  };
  if (form == Form::Linux) {
    bundle::linux_container::Write(ReadFileBytes(LINUX_STUB), rows, sink);
  } else {
    bundle::windows_container::Write(ReadFileBytes(WINDOWS_STUB), rows, sink);
  }
  return out;
}

const char* InstallerName(Form form) {
  return form == Form::Linux ? "setup_zandro" : "Setup_Zandro.exe";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// Signs `file` into `signed` with a throwaway certificate that openssl makes in `folder`.
bool Sign(const fs::path& folder, const std::string& file, const std::string& signedFile) {
  const std::string f = folder.string();
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Throwaway "
      "-addext keyUsage=critical,digitalSignature -addext extendedKeyUsage=codeSigning "
      "-keyout '" +
      f + "/key.pem' -out '" + f + "/cert.pem' >/dev/null 2>&1";
  const std::string sign = "osslsigncode sign -certs '" + f + "/cert.pem' -key '" + f +
                           "/key.pem' -h sha256 -in '" + file + "' -out '" + signedFile +
                           "' >/dev/null 2>&1";
  const std::string verify =
      "osslsigncode verify -CAfile '" + f + "/cert.pem' -in '" + signedFile + "' >/dev/null 2>&1";
  return std::system(make.c_str()) == 0 && std::system(sign.c_str()) == 0 &&
         std::system(verify.c_str()) == 0;
}

// Signs `file` into `signedFile` with a certificate issued by a throwaway CA, both made in
// `folder`, the CA's certificate carried first: the signer is neither the first certificate nor
// its own issuer.
bool SignWithChain(const fs::path& folder, const std::string& file, const std::string& signedFile) {
  const std::string f = "cd '" + folder.string() + "' && ";
  const std::string make =
      f +
      "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Zandro Test CA' "
      "-keyout ca.key -out ca.pem >/dev/null 2>&1 && "
      "openssl req -newkey rsa:2048 -nodes -subj '/CN=Zandro Software/O=Zandro/C=DE' "
      "-keyout leaf.key -out leaf.csr >/dev/null 2>&1 && "
      "printf 'keyUsage=critical,digitalSignature\\nextendedKeyUsage=codeSigning\\n' > ext && "
      "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 "
      "-extfile ext -out leaf.pem >/dev/null 2>&1 && cat ca.pem leaf.pem > chain.pem";
  const std::string sign = f + "osslsigncode sign -certs chain.pem -key leaf.key -h sha256 -in '" +
                           file + "' -out '" + signedFile + "' >/dev/null 2>&1";
  const std::string verify =
      f + "osslsigncode verify -CAfile ca.pem -in '" + signedFile + "' >/dev/null 2>&1";
  return std::system(make.c_str()) == 0 && std::system(sign.c_str()) == 0 &&
         std::system(verify.c_str()) == 0;
}

bool Available(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

struct Case {
  const char* label;
  Form form;
  bool signedInstaller;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.label;
}

class Installers : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    rows_ = BuildRows();
    const Bytes made = Installer(GetParam().form, rows_);
    name_ = InstallerName(GetParam().form);
    if (GetParam().signedInstaller) {
      if (!Available("openssl") || !Available("osslsigncode")) {
        GTEST_SKIP() << "openssl or osslsigncode is not installed";
      }
      WriteFileBytes((scratch_ / "unsigned.exe").string(), made);
      ASSERT_TRUE(
          Sign(scratch_.Path(), (scratch_ / "unsigned.exe").string(), (scratch_ / name_).string()));
      ASSERT_GT(fs::file_size(scratch_ / name_), made.size());
    } else {
      WriteFileBytes((scratch_ / name_).string(), made);
    }
    // A program, as hzl bundle writes it.
    fs::permissions(scratch_ / name_, fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    unsigned_ = made;
  }

  Scratch scratch_;
  MemoryRows rows_;
  std::string name_;
  Bytes unsigned_;
};

TEST_P(Installers, ListShowsEveryRowAsTheBuildEmbeddedIt) {
  const Result r = RunHzl(scratch_.Path(), {"list", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  // The header, a line per row, the total and the container.
  ASSERT_EQ(lines.size(), bundle::BundleTable.size() + 3) << r.out;
  EXPECT_EQ(Fields(lines[0]), (std::vector<std::string>{"resource", "file", "form", "stored",
                                                        "length", "ratio", "digest"}));
  std::uint64_t stored = 0, length = 0;
  for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
    const bundle::BundleRow& row = bundle::BundleTable[i];
    const Bytes file = ReadFileBytes(Manifest().at(row.FileName).file);
    const std::vector<std::string> f = Fields(lines[i + 1]);
    SCOPED_TRACE(lines[i + 1]);
    ASSERT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], row.ResourceName);
    EXPECT_EQ(f[1], row.FileName);
    EXPECT_EQ(f[3], std::to_string(file.size()));
    stored += file.size();
    EXPECT_EQ(f.back(), "holds");
    if (row.Form == bundle::RowForm::Plain) {
      EXPECT_EQ(f.size(), 5u);
      EXPECT_EQ(f[2], "plain");
      length += file.size();
      continue;
    }
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[2], "packed");
    const std::uint32_t stated = expand::HeaderFieldValue(file.data() + expand::HeaderFieldSize);
    length += stated;
    EXPECT_EQ(f[4], std::to_string(stated));
    char saved[32];
    std::snprintf(saved, sizeof saved, "%.1f%%",
                  100.0 * (1.0 - static_cast<double>(file.size()) / stated));
    EXPECT_EQ(f[5], saved);
  }
  char saved[32];
  std::snprintf(saved, sizeof saved, "%.1f%%",
                100.0 * (1.0 - static_cast<double>(stored) / static_cast<double>(length)));
  EXPECT_EQ(Fields(lines[lines.size() - 2]),
            (std::vector<std::string>{"total", std::to_string(bundle::BundleTable.size()), "rows",
                                      std::to_string(stored), std::to_string(length), saved}));
  // The stub: every byte of the unsigned installer that is no row's; what osslsigncode adds is
  // the signature's (its certificate table, and the padding in front that aligns it).
  const std::string container = GetParam().form == Form::Linux
                                    ? "Linux, ELF section .hzl.bundle"
                                    : "Windows, PE resources of type FILE";
  EXPECT_EQ(lines.back(), "container: " + container + "; stub " +
                              std::to_string(unsigned_.size() - stored) + " bytes");
  // -q drops the header, and nothing else.
  const Result quiet = RunHzl(scratch_.Path(), {"list", "-q", name_});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(Lines(quiet.out), std::vector<std::string>(lines.begin() + 1, lines.end()));
}

// -v adds the signature, and the bytes behind: none, the PE stub's COFF symbol and string
// tables behind its last section being part of its image (pefile sees the table there).
TEST_P(Installers, ListVerboseShowsTheSignatureAndNothingBehind) {
  const Result r = RunHzl(scratch_.Path(), {"list", "-v", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2 * bundle::BundleTable.size() + 5) << r.out;
  const std::string signature =
      GetParam().signedInstaller
          ? "signed: yes, " + std::to_string(fs::file_size(scratch_ / name_) - unsigned_.size()) +
                " bytes of signature, by CN=Throwaway"
          : "signed: no";
  EXPECT_EQ(lines[lines.size() - 2], signature);
  EXPECT_EQ(lines.back(), "behind: 0 bytes");
  if (GetParam().form == Form::Windows) {
    const std::string judge = std::string(PYTHON) + " " + INSTALLERS_JUDGE + " '" +
                              (scratch_ / name_).string() + "' | grep -qx 'symbol table: yes'";
    EXPECT_EQ(std::system(judge.c_str()), 0);
  }
}

// What sha256sum prints, run in `folder` on `files`.
std::string Sha256sum(const fs::path& folder, const std::vector<std::string>& files) {
  std::string command = "cd '" + folder.string() + "' && sha256sum";
  for (const std::string& file : files) command += " '" + file + "'";
  command += " > '" + (folder / "..sums").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string sums = ReadFileText((folder / "..sums").string());
  fs::remove(folder / "..sums");
  return sums;
}

// The lines of hzl list -v that begin with "sha256: ", without it.
std::string ShownSha256(const std::string& listing) {
  std::string shown;
  for (const std::string& line : Lines(listing)) {
    constexpr char Prefix[] = "sha256: ";
    if (line.rfind(Prefix, 0) == 0) shown += line.substr(sizeof Prefix - 1) + "\n";
  }
  return shown;
}

// The names of the table's rows, in its order.
std::vector<std::string> TableFileNames() {
  std::vector<std::string> names;
  for (const bundle::BundleRow& row : bundle::BundleTable) names.push_back(row.FileName);
  return names;
}

// -v shows each row's SHA-256 as sha256sum gives it for the files that extract writes, and for
// the files the installer was made of (the packed rows as packed), line for line.
TEST_P(Installers, ListVerboseShowsTheSha256ThatSha256sumGivesForEachRow) {
  const Result r = RunHzl(scratch_.Path(), {"list", "-v", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string shown = ShownSha256(r.out);
  const Result extracted = RunHzl(scratch_.Path(), {"extract", "-q", "-o", "rows", name_});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  EXPECT_EQ(shown, Sha256sum(scratch_ / "rows", TableFileNames()));
  fs::create_directories(scratch_ / "folder");
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    fs::copy_file(Manifest().at(row.FileName).file, scratch_ / "folder" / row.FileName);
  }
  EXPECT_EQ(shown, Sha256sum(scratch_ / "folder", TableFileNames()));
  // The normal listing shows none.
  EXPECT_EQ(RunHzl(scratch_.Path(), {"list", name_}).out.find("sha256"), std::string::npos);
}

// Bytes appended behind an installer of either system: a warning in list and test, the listing
// and the check made all the same; behind a signed one, a refusal.
TEST_P(Installers, BytesBehindTheInstallerAreAWarning) {
  Bytes bytes = ReadFileBytes((scratch_ / name_).string());
  bytes.insert(bytes.end(), {'j', 'u', 'n', 'k', '!', '!', '!'});
  WriteFileBytes((scratch_ / name_).string(), bytes);
  if (GetParam().signedInstaller) {
    // Behind a signature they would be signed too, or not: the table no longer ends the file.
    const Result r = RunHzl(scratch_.Path(), {"list", name_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("certificate table that is not where a signature puts it"),
              std::string::npos)
        << r.err;
    return;
  }
  const std::string warning =
      "hzl: " + name_ + ": has 7 bytes behind its image, which are no part of the installer\n";
  const Result listed = RunHzl(scratch_.Path(), {"list", "-v", name_});
  EXPECT_EQ(listed.exitCode, 2);
  EXPECT_EQ(listed.err, warning);
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(lines.size(), 2 * bundle::BundleTable.size() + 5) << listed.out;
  EXPECT_EQ(lines.back(), "behind: 7 bytes");
  const Result tested = RunHzl(scratch_.Path(), {"test", name_});
  EXPECT_EQ(tested.exitCode, 2);
  EXPECT_EQ(tested.err, warning);
}

TEST_P(Installers, TestPassesASoundInstaller) {
  const Result r = RunHzl(scratch_.Path(), {"test", "-v", name_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, name_ + ": OK\n");
}

TEST_P(Installers, ExtractWritesTheStoredRowsThatBundleAgainGivesTheSameBytes) {
  const Result r = RunHzl(scratch_.Path(), {"extract", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path folder =
      scratch_ / (GetParam().form == Form::Linux ? "setup_zandro.bundle" : "Setup_Zandro.bundle");
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++count;
    EXPECT_EQ(ReadFileBytes(entry.path().string()),
              ReadFileBytes(Manifest().at(entry.path().filename().string()).file))
        << entry.path();
    // Data, not programs: no execute permission from the installer.
    EXPECT_EQ(fs::status(entry.path()).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  EXPECT_EQ(count, bundle::BundleTable.size());
  MemoryRows again = FolderRows(folder);
  EXPECT_EQ(Installer(GetParam().form, again), unsigned_);
  // And hzl bundle of the folder on the same stub.
  const std::string stub = GetParam().form == Form::Linux ? LINUX_STUB : WINDOWS_STUB;
  const Result bundled =
      RunHzl(scratch_.Path(), {"bundle", "-q", "--stub", stub, "-o", "again", folder.string()});
  ASSERT_EQ(bundled.exitCode, 0) << bundled.err;
  EXPECT_EQ(ReadFileBytes((scratch_ / "again").string()), unsigned_);

  // Again: every existing file is refused without -f, and replaced with it.
  const Result refused = RunHzl(scratch_.Path(), {"extract", name_});
  EXPECT_EQ(refused.exitCode, 2) << "not replaced: gzip's warning";
  EXPECT_NE(refused.err.find("already exists (use -f to replace it)"), std::string::npos)
      << refused.err;
  EXPECT_EQ(RunHzl(scratch_.Path(), {"extract", "-f", "-q", name_}).exitCode, 0);
}

TEST_P(Installers, ExtractNeverWritesOverAFolderAndThenWritesNothing) {
  fs::create_directories(scratch_ / "out" / "Setup.lst");
  const Result r = RunHzl(scratch_.Path(), {"extract", "-f", "-o", "out", name_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: out/Setup.lst: is a directory\n");
  // The check comes before the first row: only the folder is there.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "out"), fs::directory_iterator()), 1);
}

// The folder's names, sorted and joined by spaces.
std::string FolderListing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
  return joined;
}

std::string DefaultFolder(Form form) {
  return form == Form::Linux ? "setup_zandro.bundle" : "Setup_Zandro.bundle";
}

// A symbolic link planted at the folder's name, or at a row's name inside an existing folder: never
// followed. Without -f each is refused with one line and nothing is written; with -f the link
// itself is replaced, and what it leads to stays as it was.
TEST_P(Installers, ExtractNeverFollowsAPlantedLink) {
  const std::string folder = DefaultFolder(GetParam().form);
  fs::create_directory(scratch_ / "elsewhere");
  fs::create_directory_symlink("elsewhere", scratch_ / folder);
  Result r = RunHzl(scratch_.Path(), {"extract", name_});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: " + folder +
                       ": is a symbolic link; it is not followed (use -f to replace the link)\n");
  EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));
  r = RunHzl(scratch_.Path(), {"extract", "-f", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(scratch_ / folder));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / folder), fs::directory_iterator()),
            static_cast<long>(bundle::BundleTable.size()));
  EXPECT_TRUE(fs::is_empty(scratch_ / "elsewhere"));

  // Inside: out/Setup.lst leads to a file of the user's.
  fs::create_directory(scratch_ / "out");
  WriteFileBytes((scratch_ / "victim").string(), {'m', 'i', 'n', 'e'});
  fs::create_symlink("../victim", scratch_ / "out" / "Setup.lst");
  r = RunHzl(scratch_.Path(), {"extract", "-o", "out", name_});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: out: already exists (use -f to replace it)\n");
  EXPECT_EQ(FolderListing(scratch_ / "out"), "Setup.lst");
  r = RunHzl(scratch_.Path(), {"extract", "-f", "-o", "out", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(scratch_ / "out" / "Setup.lst"));
  EXPECT_EQ(ReadFileBytes((scratch_ / "out" / "Setup.lst").string()),
            ReadFileBytes(Manifest().at("Setup.lst").file));
  EXPECT_EQ(ReadFileBytes((scratch_ / "victim").string()), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(scratch_.Listing().find(".hzl"), std::string::npos) << "a temporary stayed";
}

// With -f an existing folder is replaced whole, but only one that holds nothing but the bundle's
// files: a file of the user's in it, and the folder is left as it is.
TEST_P(Installers, ExtractReplacesOnlyAFolderOfTheBundle) {
  fs::create_directory(scratch_ / "out");
  const std::string listing = scratch_.Listing();
  WriteFileBytes((scratch_ / "out" / "Setup.exe").string(), {'o', 'l', 'd'});
  WriteFileBytes((scratch_ / "out" / "Setup.lst").string(), {'o', 'l', 'd'});
  Result r = RunHzl(scratch_.Path(), {"extract", "-f", "-o", "out", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Setup.exe, an earlier --expand's, went with the old folder.
  EXPECT_FALSE(fs::exists(scratch_ / "out" / "Setup.exe"));
  EXPECT_EQ(ReadFileBytes((scratch_ / "out" / "Setup.lst").string()),
            ReadFileBytes(Manifest().at("Setup.lst").file));
  EXPECT_EQ(scratch_.Listing(), listing);

  WriteFileBytes((scratch_ / "out" / "notes.txt").string(), {'m', 'i', 'n', 'e'});
  r = RunHzl(scratch_.Path(), {"extract", "-f", "-o", "out", name_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: out/notes.txt: is no file of the bundle; the folder that holds it is not "
            "replaced\n");
  EXPECT_TRUE(fs::exists(scratch_ / "out" / "notes.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_ / "out"), fs::directory_iterator()),
            static_cast<long>(bundle::BundleTable.size() + 1));
  EXPECT_EQ(scratch_.Listing(), listing);
}

// A real file-size limit that Setup.ex_, row 9 and by far the largest, exceeds: the eight rows
// before it are written, and then neither they nor the temporary folder stay.
TEST_P(Installers, ExtractOntoAFullDiskLeavesNothing) {
  const auto largest = fs::file_size(Manifest().at("Setup.ex_").file);
  std::uintmax_t others = 0;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    if (std::string(row.FileName) != "Setup.ex_") {
      others = std::max(others, fs::file_size(Manifest().at(row.FileName).file));
    }
  }
  ASSERT_LT(others, largest);
  const std::string listing = scratch_.Listing();
  const Result r = RunHzl(scratch_.Path(), {"extract", "-o", "out", name_},
                          hzl_testing::FileSizeLimit(static_cast<long>(others)));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: out/Setup.ex_: write failed: File too large\n");
  EXPECT_EQ(scratch_.Listing(), listing);
}

// A signal from outside while the rows are written: the kernel holds each write until the test
// lets it go, and the signal comes while the third row's is held. No folder stays, and the run
// ends by that very signal.
TEST_P(Installers, ASignalMidExtractLeavesNothing) {
  const std::string listing = scratch_.Listing();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    hzl_testing::Child child(scratch_.Path(), {"extract", "-q", "-o", "out", name_},
                             hzl_testing::HoldingCall(SYS_write));
    ASSERT_GE(child.Listener(), 0);
    std::set<std::string> rowsWritten;  // the files in the temporary folder written to
    bool sent = false;
    testing_support::HeldCall call;
    while (testing_support::AwaitHeldCall(child.Listener(), call)) {
      std::error_code error;
      const fs::path file = fs::read_symlink(
          "/proc/" + std::to_string(call.pid) + "/fd/" + std::to_string(call.arguments[0]), error);
      const bool inTemporary = !error && file.parent_path().parent_path() == scratch_.Path() &&
                               file.parent_path().filename().string().rfind(".hzl", 0) == 0;
      if (!sent && inTemporary && rowsWritten.insert(file.string()).second &&
          rowsWritten.size() == 3) {
        child.Signal(signal);
        sent = true;
      }
      testing_support::ReleaseHeldCall(child.Listener(), call);
    }
    const Result r = child.Wait();
    EXPECT_TRUE(sent) << "no third row was written";
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(scratch_.Listing(), listing);
  }
}

// With --sync every row's data, then the folder's entries and its own entry in its parent reach the
// disk: hzl, with a shim that notes every flush preloaded, flushes each row in the temporary
// folder, then the folder under its name, then the folder it is in; without --sync, nothing.
TEST_P(Installers, ExtractWithSyncFlushesTheRowsAndThenTheFolders) {
  const std::string log = (scratch_ / "sync.log").string();
  const std::string folder = fs::canonical(scratch_.Path()).string();
  for (const bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "--sync" : "without");
    fs::remove(log);
    fs::remove_all(scratch_ / "out");
    std::vector<std::string> args{"extract", "-o", "out", name_};
    if (sync) args.insert(args.begin() + 1, "--sync");
    ::setenv("LD_PRELOAD", SYNC_COUNTER, 1);
    ::setenv("HZL_SYNC_LOG", log.c_str(), 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    const Result r = RunHzl(scratch_.Path(), args);
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("HZL_SYNC_LOG");
    ::unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> notes = Lines(testing_support::ReadFileText(log));
    if (!sync) {
      EXPECT_TRUE(notes.empty());
      continue;
    }
    ASSERT_EQ(notes.size(), bundle::BundleTable.size() + 2);
    for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
      const fs::path flushed = notes[i].substr(std::strlen("fsync "));
      EXPECT_EQ(flushed.filename(), bundle::BundleTable[i].FileName);
      EXPECT_EQ(flushed.parent_path().parent_path(), folder);
      EXPECT_EQ(flushed.parent_path().filename().string().rfind(".hzl", 0), 0u) << notes[i];
    }
    EXPECT_EQ(notes[bundle::BundleTable.size()], "fsync " + folder + "/out");
    EXPECT_EQ(notes.back(), "fsync " + folder);
  }
}

// Rows chosen by name, one row onto standard output, and the packed rows expanded under their
// plain names, as the files the build packed them from.
TEST_P(Installers, ExtractChoosesRowsAndExpandsThem) {
  Result r = RunHzl(scratch_.Path(), {"extract", "-o", "some", name_, "setup.EX_", "test6"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FolderListing(scratch_ / "some"), "ReadMe.txt Setup.ex_");
  EXPECT_EQ(ReadFileBytes((scratch_ / "some" / "Setup.ex_").string()),
            ReadFileBytes(Manifest().at("Setup.ex_").file));

  r = RunHzl(scratch_.Path(), {"extract", "-o", "none", name_, "Test6", "Setup.exe", "Test11"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: " + name_ + ": holds no row named Setup.exe ('hzl list " + name_ +
                       "' shows its rows)\n");
  EXPECT_FALSE(fs::exists(scratch_ / "none"));

  r = RunHzl(scratch_.Path(), {"extract", "--expand", "-o", "plain", name_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FolderListing(scratch_ / "plain"),
            "Actions.exe Archiver.dll Mailer.exe ReadMe.txt Setup.exe Setup.lst Shortcut.ico "
            "Terms.txt Zandro.chm Zandro.exe");
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    const testing_support::ManifestRow& built = Manifest().at(row.FileName);
    if (built.given != "unpacked") continue;  // a row the build was given packed
    std::string plain = row.FileName;
    plain.back() = fs::path(built.packedFrom).extension().string().back();
    SCOPED_TRACE(plain);
    EXPECT_EQ(ReadFileBytes((scratch_ / "plain" / plain).string()),
              ReadFileBytes(built.packedFrom));
  }
  EXPECT_EQ(ReadFileBytes((scratch_ / "plain" / "Setup.lst").string()),
            ReadFileBytes(Manifest().at("Setup.lst").file));

  // One row onto standard output, as stored and expanded.
  r = RunHzl(scratch_.Path(), {"extract", "-c", name_, "Test9"}, hzl_testing::OutputTo("row"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes((scratch_ / "row").string()),
            ReadFileBytes(Manifest().at("Setup.ex_").file));
  r = RunHzl(scratch_.Path(), {"extract", "-c", "--expand", name_, "setup.exe"},
             hzl_testing::OutputTo("row"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadFileBytes((scratch_ / "row").string()),
            ReadFileBytes((scratch_ / "plain" / "Setup.exe").string()));
  fs::remove(scratch_ / "row");
  fs::remove_all(scratch_ / "some");
  fs::remove_all(scratch_ / "plain");
  const std::string listing = scratch_.Listing();

  // Refused with one line, nothing written.
  const std::string usage =
      "hzl: extract -c writes one row to standard output; name it after the "
      "INSTALLER, as in 'hzl extract -c INSTALLER Setup.lst'";
  struct Refused {
    std::vector<std::string> args;
    hzl_testing::RunOptions run;
    std::string err;
  };
  const std::vector<Refused> refused = {
      {{"extract", "-c", name_}, {}, usage + " (try 'hzl --help')\n"},
      {{"extract", "-c", name_, "Test1", "Test2"}, {}, usage + ", not 2 (try 'hzl --help')\n"},
      {{"extract", "-c", name_, "Test1"},
       hzl_testing::OutputTerminal(),
       "hzl: standard output: is a terminal; hzl extract -c writes a row to a file or a pipe\n"},
      {{"extract", "-"},
       hzl_testing::InputFrom(name_),
       "hzl: extract reads the INSTALLER from a file, not from standard input (try 'hzl "
       "--help')\n"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.args.back());
    hzl_testing::Child child(scratch_.Path(), c.args, c.run);
    r = child.Wait();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out + child.TerminalOutput(), "");
    EXPECT_EQ(scratch_.Listing(), listing);
  }
}

// A stored row whose bytes changed after bundling, one byte of a plain row or one bit of the
// packed Setup.ex_ anywhere in it: test and list name the row and fail, extract writes nothing.
// The flips of Setup.ex_ come from a fixed seed; many of them leave a stream that expands
// without complaint.
TEST_P(Installers, ADamagedRowIsNamedByItsDigest) {
  const Bytes made = ReadFileBytes((scratch_ / name_).string());
  const auto placeOf = [&](const char* file) {
    const Bytes row = ReadFileBytes(Manifest().at(file).file);
    const auto at = std::search(made.begin(), made.end(), row.begin(), row.end());
    EXPECT_NE(at, made.end()) << file;
    return std::pair<std::size_t, std::size_t>(static_cast<std::size_t>(at - made.begin()),
                                               row.size());
  };
  struct Damage {
    std::string row;  // as hzl names it
    std::size_t byte;
    std::uint8_t mask;
  };
  std::vector<Damage> damages;
  const auto [readMe, readMeSize] = placeOf("ReadMe.txt");
  damages.push_back({"ReadMe.txt (Test6)", readMe + readMeSize / 2, 0x20});
  const auto [setup, setupSize] = placeOf("Setup.ex_");
  std::uint32_t seed = 20270105;
  const int flips = GetParam().signedInstaller ? 4 : 24;
  for (int i = 0; i < flips; ++i) {
    seed = seed * 1664525 + 1013904223;
    const std::size_t bit = (seed >> 8) % (setupSize * 8);
    damages.push_back(
        {"Setup.ex_ (Test9)", setup + bit / 8, static_cast<std::uint8_t>(1 << (bit % 8))});
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.row + " at " + std::to_string(d.byte));
    Bytes bytes = made;
    bytes[d.byte] ^= d.mask;
    WriteFileBytes((scratch_ / name_).string(), bytes);
    const std::string line = "hzl: " + name_ + ": " + d.row +
                             ": damaged: its bytes do not give the digest stored for them\n";
    const Result tested = RunHzl(scratch_.Path(), {"test", name_});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.err, line);
    const Result listed = RunHzl(scratch_.Path(), {"list", "-q", name_});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.err, line);
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), bundle::BundleTable.size() + 2) << listed.out;
    for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
      const bool damaged = d.row.find(bundle::BundleTable[i].FileName) == 0;
      EXPECT_EQ(Fields(lines[i]).back(), damaged ? "FAILS" : "holds") << lines[i];
    }
    const Result extracted = RunHzl(scratch_.Path(), {"extract", "-o", "out", name_});
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_EQ(extracted.err, line);
    EXPECT_FALSE(fs::exists(scratch_ / "out"));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Installers,
                         ::testing::Values(Case{"Linux", Form::Linux, false},
                                           Case{"Windows", Form::Windows, false},
                                           Case{"SignedWindows", Form::Windows, true}),
                         [](const auto& info) { return std::string(info.param.label); });

// Packed rows that the damage rule refuses though each stream alone is sound, and rows that are
// no compressed file at all: each written into an installer of both forms.
TEST(InstallerRows, DamagedPackedRowsAreNamed) {
  Scratch scratch;
  const Bytes setup = ReadFileBytes(Manifest().at("Setup.ex_").file);
  const std::string name9 = "Setup.ex_ (Test9): damaged: ";
  struct Damaged {
    const char* label;
    Bytes row;
    std::string message;
  };
  Bytes behind = setup;
  behind.insert(behind.end(), {1, 2, 3});
  Bytes twice = setup;
  twice.insert(twice.end(), setup.begin(), setup.end());
  const Bytes cut(setup.begin(), setup.end() - 100);
  const Bytes header(setup.begin(), setup.begin() + 6);
  Bytes plain = ReadFileBytes(Manifest().at("Setup.lst").file);
  const std::vector<Damaged> cases = {
      {"bytes behind", behind,
       name9 + "has 3 bytes behind its stream; it must end where its stream does"},
      {"two streams", twice, name9 + "holds 2 streams one after another; it must be a single one"},
      {"cut short", cut,
       name9 + "the stream ends before its stated length of " +
           std::to_string(expand::HeaderFieldValue(setup.data() + 4)) + " bytes"},
      {"header cut short", header, name9 + "the header is cut short"},
      {"plain", plain, name9 + "not in hzl format"},
  };
  for (const Form form : {Form::Linux, Form::Windows}) {
    for (const Damaged& c : cases) {
      SCOPED_TRACE(c.label);
      MemoryRows rows = BuildRows();
      rows.Data(8) = c.row;
      WriteFileBytes((scratch / InstallerName(form)).string(), Installer(form, rows));
      const Result r = RunHzl(scratch.Path(), {"test", InstallerName(form)});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, std::string("hzl: ") + InstallerName(form) + ": " + c.message + "\n");
    }
  }
}

// A packed row whose header does not read: list shows it as damaged, lists the rest, and fails
// naming it; test, which expands the rows, names it too.
TEST(InstallerRows, ListFailsNamingARowWhoseHeaderDoesNotRead) {
  Scratch scratch;
  for (const Form form : {Form::Linux, Form::Windows}) {
    SCOPED_TRACE(InstallerName(form));
    MemoryRows rows = BuildRows();
    rows.Data(8) = {'n', 'o', 't', ' ', 'h', 'z', 'l'};
    const std::string name = InstallerName(form);
    WriteFileBytes((scratch / name).string(), Installer(form, rows));
    const Result r = RunHzl(scratch.Path(), {"list", "-q", name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hzl: " + name +
                         ": Setup.ex_ (Test9): damaged: not in hzl format, or its header is cut "
                         "short\n");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), bundle::BundleTable.size() + 2) << r.out;
    EXPECT_EQ(Fields(lines[8]),
              (std::vector<std::string>{"Test9", "Setup.ex_", "packed", "7", "damaged", "holds"}));
    const Result tested = RunHzl(scratch.Path(), {"test", name});
    EXPECT_EQ(tested.exitCode, 1);
    EXPECT_EQ(tested.err, "hzl: " + name + ": Setup.ex_ (Test9): damaged: not in hzl format\n");
  }
}

// A branded and signed Windows installer: list -v gives its version strings and icon images as
// pefile reads them, its signer as openssl made its certificate (and osslsigncode verified the
// chain), and a hostile value escaped.
TEST(InstallerRows, ListVerboseShowsTheBrandingAsPefileReadsIt) {
  if (!Available("openssl") || !Available("osslsigncode")) {
    GTEST_SKIP() << "openssl or osslsigncode is not installed";
  }
  Scratch scratch;
  const Result extracted =
      RunHzl(scratch.Path(), {"extract", "-q", "-o", "rows", PREINSTALLER_EXE});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  const Result bundled =
      RunHzl(scratch.Path(), {"bundle", "-q", "--stub", BRANDING_STUB, "--icon", BRANDING_ICON,
                              "--version", "ProductName=Zandro \xc3\x9c", "--version",
                              "FileVersion=2.1.0.7", "-o", "plain.exe", "rows"});
  ASSERT_EQ(bundled.exitCode, 0) << bundled.err;
  ASSERT_TRUE(SignWithChain(scratch.Path(), (scratch / "plain.exe").string(),
                            (scratch / "Setup_Zandro.exe").string()));
  const std::string judged = (scratch / "judged").string();
  ASSERT_EQ(std::system((std::string(PYTHON) + " " + INSTALLERS_JUDGE + " '" +
                         (scratch / "plain.exe").string() + "' > '" + judged + "'")
                            .c_str()),
            0);
  const Bytes judgedBytes = ReadFileBytes(judged);
  std::vector<std::string> expected;
  for (const std::string& line : Lines(std::string(judgedBytes.begin(), judgedBytes.end()))) {
    if (line.rfind("symbol table:", 0) != 0) expected.push_back(line);
  }
  ASSERT_GE(expected.size(), 3u);
  const Result r = RunHzl(scratch.Path(), {"list", "-v", "Setup_Zandro.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> shown;
  std::string signer;
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("version: ", 0) == 0 || line.rfind("icon: ", 0) == 0) shown.push_back(line);
    if (line.rfind("signed: ", 0) == 0) signer = line;
  }
  EXPECT_EQ(shown, expected);
  EXPECT_NE(signer.find(", by CN=Zandro Software, O=Zandro, C=DE"), std::string::npos) << signer;

  // A value no terminal may see raw, escaped in the listing.
  const Result hostile = RunHzl(
      scratch.Path(), {"bundle", "-q", "--stub", BRANDING_STUB, "--version",
                       "CompanyName=Evil\x1b]2;PWNED\a\xc2\x9b", "-o", "hostile.exe", "rows"});
  ASSERT_EQ(hostile.exitCode, 0) << hostile.err;
  const Result listed = RunHzl(scratch.Path(), {"list", "-v", "hostile.exe"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find("\nversion: CompanyName = Evil\\x1B]2;PWNED\\x07\\xC2\\x9B\n"),
            std::string::npos)
      << listed.out;
}

// The build's own Linux pre-installer, as the release makes it: list -v against sha256sum of what
// extract writes.
TEST(InstallerRows, ListVerboseShowsTheSha256OfTheBuildsRows) {
  Scratch scratch;
  const Result r = RunHzl(scratch.Path(), {"list", "-v", PREINSTALLER_EXE});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Result extracted =
      RunHzl(scratch.Path(), {"extract", "-q", "-o", "rows", PREINSTALLER_EXE});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  const std::string sums = Sha256sum(scratch / "rows", TableFileNames());
  EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'),
            static_cast<long>(bundle::BundleTable.size()));
  EXPECT_EQ(ShownSha256(r.out), sums);
}

// Containers whose rows are not the table's: each refused by list, test and extract with one line,
// and extract writes nothing, neither the folder nor anything beside it.
TEST(InstallerRows, HostileContainersAreRefusedAndNothingIsWritten) {
  struct Hostile {
    const char* label;
    void (*change)(MemoryRows&);
    std::map<Form, std::string> reason;  // none: the form's writer cannot make it
  };
  const std::vector<Hostile> cases = {
      {"unknown name",
       [](MemoryRows& r) { r.Name(9) = "TEST11"; },
       {{Form::Linux, "carries a row of no bundle, TEST11"},
        {Form::Windows, "carries a row of no bundle, TEST11"}}},
      // The Linux reader refuses it itself; the Windows writer cannot hold a name twice.
      {"duplicated name",
       [](MemoryRows& r) { r.Name(9) = "Test3"; },
       {{Form::Linux, "holds row TEST3 twice"}}},
      {"missing name",
       [](MemoryRows& r) { r.Drop(3); },
       {{Form::Linux, "lacks the row Test4 (Mailer.ex_)"},
        {Form::Windows, "lacks the row Test4 (Mailer.ex_)"}}},
      {"hostile name",
       [](MemoryRows& r) { r.Name(9) = "TEST\x1b[2J"; },
       // Both readers give the name as stored; the message escapes the control, not the bracket.
       {{Form::Linux, "carries a row of no bundle, TEST\\x1B[2J"},
        {Form::Windows, "carries a row of no bundle, TEST\\x1B[2J"}}},
  };
  for (const Form form : {Form::Linux, Form::Windows}) {
    for (const Hostile& c : cases) {
      SCOPED_TRACE(c.label);
      if (!c.reason.count(form)) continue;
      Scratch scratch;
      MemoryRows rows = BuildRows();
      c.change(rows);
      const std::string name = InstallerName(form);
      WriteFileBytes((scratch / name).string(), Installer(form, rows));
      const std::string line = "hzl: " + name + ": " + c.reason.at(form) + "\n";
      for (const char* command : {"list", "test"}) {
        const Result r = RunHzl(scratch.Path(), {command, "-q", name});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.err, line) << command;
      }
      const Result r = RunHzl(scratch.Path(), {"extract", "-o", "out", name});
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, line);
      EXPECT_EQ(scratch.Listing(), name);
    }
  }
}

// A Linux installer whose directory puts a row outside the file: refused, nothing written.
TEST(InstallerRows, ARowOutsideTheFileIsRefused) {
  Scratch scratch;
  MemoryRows rows = BuildRows();
  Bytes bytes = Installer(Form::Linux, rows);
  const char* magic = bundle::linux_container::DirectoryMagic;
  // The last one: the stub's own reader holds the magic too, and the section follows the stub.
  const auto at = std::find_end(bytes.begin(), bytes.end(), magic, magic + 8);
  ASSERT_NE(at, bytes.end());
  // The first entry's offset field, past its type and name.
  const auto offset = at + static_cast<long>(bundle::linux_container::DirectoryHeaderSize +
                                             2 * bundle::linux_container::NameFieldSize);
  for (int i = 0; i < 8; ++i) offset[i] = 0x7F;
  WriteFileBytes((scratch / "setup_zandro").string(), bytes);
  const Result r = RunHzl(scratch.Path(), {"extract", "setup_zandro"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
  EXPECT_EQ(r.err.rfind("hzl: setup_zandro: ", 0), 0u) << r.err;
  EXPECT_EQ(scratch.Listing(), "setup_zandro");
}

// The pre-installer that this build made with hzl bundle: sound, and made again from its rows.
TEST(InstallerRows, TheBuildsPreinstallerComesBackFromItsRows) {
  Scratch scratch;
  EXPECT_EQ(RunHzl(scratch.Path(), {"test", PREINSTALLER_EXE}).exitCode, 0);
  const Result extracted = RunHzl(scratch.Path(), {"extract", "-o", "rows", PREINSTALLER_EXE});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
  const Result bundled = RunHzl(scratch.Path(), {"bundle", "-q", "--stub", LINUX_STUB, "-o",
                                                 "setup_zandro", (scratch / "rows").string()});
  ASSERT_EQ(bundled.exitCode, 0) << bundled.err;
  EXPECT_EQ(ReadFileBytes((scratch / "setup_zandro").string()), ReadFileBytes(PREINSTALLER_EXE));
}

TEST(InstallerRows, AStubCarriesNoBundle) {
  Scratch scratch;
  fs::copy_file(LINUX_STUB, scratch / "stub");
  const Result r = RunHzl(scratch.Path(), {"list", "stub"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: stub: carries no bundle\n");
}

}  // namespace

// Installers made before rows had digests (old_format/README.md): list, test and extract take
// them, exit 0, and say once that they carry none; -v says so for each row.
TEST(OldFormat, InstallersWithoutDigestsAreListedTestedAndExtracted) {
  Scratch scratch;
  for (const char* name : {"old_linux", "Old_Windows.exe"}) {
    SCOPED_TRACE(name);
    fs::copy_file(fs::path(OLD_FORMAT) / name, scratch / name);
    const std::string note =
        std::string("hzl: ") + name + ": carries no digests (made before rows had them)\n";
    const Result listed = RunHzl(scratch.Path(), {"list", "-q", name});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, note);
    const std::vector<std::string> lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), bundle::BundleTable.size() + 2) << listed.out;
    for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
      EXPECT_EQ(Fields(lines[i]).back(), "none") << lines[i];
    }
    const Result tested = RunHzl(scratch.Path(), {"test", name});
    EXPECT_EQ(tested.exitCode, 0) << tested.err;
    EXPECT_EQ(tested.err, note);
    const Result verbose = RunHzl(scratch.Path(), {"test", "-v", name});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    std::string perRow = note;
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      perRow +=
          std::string(name) + ": " + row.FileName + " (" + row.ResourceName + "): no digest\n";
    }
    EXPECT_EQ(verbose.err, perRow + name + ": OK\n");
    const Result extracted = RunHzl(scratch.Path(), {"extract", "-o", "out", name});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_EQ(extracted.err, note);
    EXPECT_EQ(ReadFileText((scratch / "out/ReadMe.txt").string()), "Liesmich\r\n");
    EXPECT_EQ(ReadFileText((scratch / "out/Setup.lst").string()), "[Setup]\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch / "out"), fs::directory_iterator()),
              static_cast<long>(bundle::BundleTable.size()));
    fs::remove_all(scratch / "out");
  }
}
