// The built Linux pre-installer as packagers and odd systems treat it: stripped by GNU binutils in
// the three usual ways, or started where /proc is not mounted, it still does its whole run; a row
// beyond what it carries is refused.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/containers/byte_view.h"
#include "bundle/containers/elf_image.h"
#include "bundle/containers/linux_container.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/launched_programs.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;

class LinuxPreinstaller : public ::testing::Test {
 protected:
  // A whole run of `program`: exit 0 and no box, every row on disk as the build embedded it,
  // Setup.exe expanded and started, and its report on every file it lists.
  void ExpectWholeRun(const testing_support::ProgramRun& run) {
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      ASSERT_EQ(manifest.count(row.FileName), 1u) << row.FileName;
      EXPECT_EQ(ReadFileBytes(work_ + "/" + row.FileName),
                ReadFileBytes(manifest.at(row.FileName).file))
          << row.FileName;
    }
    EXPECT_EQ(ReadFileBytes(work_ + "/Setup.exe"), ReadFileBytes(SECOND_STAGE_EXE));
    const std::vector<std::string> report = testing_support::WaitForSecondStageReport(work_);
    EXPECT_EQ(report.size(), testing_support::SampleListedFiles().size() + 1)
        << "the second stage did not report on every file";
  }
  void Fresh() {
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
  }

  testing_support::TempFolder dir_;
  const std::string tmp_ = dir_ / "tmp";
  const std::string work_ = tmp_ + "/Inst-Setup_Zandro";
};

TEST_F(LinuxPreinstaller, StrippedByGnuBinutilsItDoesItsWholeRun) {
  const std::string in = PREINSTALLER_EXE, out = dir_ / "setup_zandro";
  for (const std::string& strip :
       {"strip -o " + out + " " + in, "strip --strip-all -o " + out + " " + in,
        "objcopy --strip-all " + in + " " + out}) {
    SCOPED_TRACE(strip);
    fs::remove(out);
    ASSERT_EQ(std::system(strip.c_str()), 0);
    EXPECT_LT(fs::file_size(out), fs::file_size(in)) << "nothing stripped";
    Fresh();
    ExpectWholeRun(testing_support::RunProgram(out, tmp_ + "/"));
  }
}

// llvm-strip removes every section that is not loaded, the rows' among them: what the README
// says, and the run ends with the box, not worse.
TEST_F(LinuxPreinstaller, StrippedByLlvmItHasNoRows) {
  if (std::system("llvm-strip --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no llvm-strip";
  const std::string out = dir_ / "setup_zandro";
  ASSERT_EQ(std::system(("llvm-strip -o " + out + " " + PREINSTALLER_EXE).c_str()), 0);
  Fresh();
  const testing_support::ProgramRun run = testing_support::RunProgram(out, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, testing_support::ErrorBox("EResNotFound", "setup_zandro",
                                                         "Ressource Test1 nicht gefunden."));
}

// The last row grown to 4 GiB + 16 bytes, its section to hold it, in a sparse file: the run
// refuses the bundle as damaged and writes nothing, where a size taken modulo 2^32 would write 16
// bytes and go on.
TEST_F(LinuxPreinstaller, ARowBeyondFourGibibytesIsRefusedNotCut) {
  const std::string file = dir_ / "setup_zandro";
  fs::copy_file(PREINSTALLER_EXE, file);
  Bytes bytes = ReadFileBytes(file);
  const bundle::elf::Sections s =
      bundle::elf::ReadSections(bundle::ByteView(bytes.data(), bytes.size()));
  std::size_t index = 0;
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    if (s.NameOf(i) == bundle::linux_container::BundleSectionName) index = i;
  }
  ASSERT_NE(index, 0u);
  const bundle::elf::SectionHeader section = s.headers[index];
  const auto rows = bundle::linux_container::Read(bytes.data(), bytes.size());
  ASSERT_EQ(rows.size(), bundle::BundleTable.size());
  const std::uint64_t rowSize = (std::uint64_t{1} << 32) + 16;
  const std::uint64_t sectionSize = rows.back().offset - section.offset + rowSize;
  const auto put = [&bytes](std::uint64_t at, std::uint64_t value) {
    for (unsigned i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  };
  const std::uint64_t header =
      s.header.sectionHeadersOffset + index * bundle::elf::SectionHeaderSize;
  put(header + 32, sectionSize);
  const std::uint64_t entry = section.offset + bundle::linux_container::DirectoryHeaderSize +
                              (rows.size() - 1) * bundle::linux_container::EntrySize;
  put(entry + 2 * bundle::linux_container::NameFieldSize + 8, rowSize);
  testing_support::WriteFileBytes(file, bytes);
  fs::resize_file(file, section.offset + sectionSize);  // sparse: no disk taken

  Fresh();
  const testing_support::ProgramRun run = testing_support::RunProgram(file, tmp_ + "/");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError,
            testing_support::ErrorBox("EResNotFound", "setup_zandro",
                                      "Ressource Test1 nicht gefunden. Die Programmdatei " +
                                          fs::canonical(file).string() + " ist beschädigt."));
  for (const auto& entry : fs::directory_iterator(work_)) {
    EXPECT_EQ(entry.path().filename(), ".lock") << "no row written, only the run's lock file";
  }
}

// Runs `program` without /proc, in a mount namespace of its own with an empty tmpfs over /proc,
// as on a system that has none mounted.
testing_support::ProgramRun RunWithoutProc(const std::string& program, const std::string& tmpdir,
                                           const std::string& err) {
  // The second stage outlives the run; the report is awaited as the launched programs end.
  testing_support::AdoptLaunchedPrograms();
  const std::string run =
      "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs none /proc && TMPDIR=" + tmpdir +
      " exec " + program + "' </dev/null >/dev/null 2>" + err;
  const int status = std::system(run.c_str());
  testing_support::ProgramRun result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.standardError = testing_support::ReadFileText(err);
  return result;
}

class WithoutProc : public LinuxPreinstaller {
 protected:
  void SetUp() override {
    const std::string hide =
        "unshare -m sh -c 'mount --make-rprivate / && mount -t tmpfs none /proc' 2>/dev/null";
    if (std::system(hide.c_str()) != 0) GTEST_SKIP() << "no mount namespace for this user";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's leak check at exit needs /proc";
#endif
    Fresh();
  }
};

TEST_F(WithoutProc, ThePreinstallerDoesItsWholeRun) {
  ExpectWholeRun(RunWithoutProc(PREINSTALLER_EXE, tmp_ + "/", dir_ / "stderr"));
}

// The stub has no rows: its box names the module by the name it was started under.
TEST_F(WithoutProc, TheBoxNamesTheModule) {
  const testing_support::ProgramRun run = RunWithoutProc(STUB_EXE, tmp_ + "/", dir_ / "stderr");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError,
            testing_support::ErrorBox("EResNotFound", "stub", "Ressource Test1 nicht gefunden."));
}

}  // namespace

namespace {

// The pre-installer with one bit of one row flipped, and where each row lies in it.
class DamagedRow : public LinuxPreinstaller {
 protected:
  void SetUp() override {
    made_ = ReadFileBytes(PREINSTALLER_EXE);
    rows_ = bundle::linux_container::Read(made_.data(), made_.size());
    ASSERT_EQ(rows_.size(), bundle::BundleTable.size());
  }
  // Runs the pre-installer with bit `bit` of row `row` flipped, an older file of that row's name
  // in the work folder, and checks that the run refused it: the box, exit 1, the older file as
  // it was, the rows before it written and none after, no Setup.exe.
  void ExpectRefused(std::size_t row, std::uint64_t bit) {
    const bundle::BundleRow& table = bundle::BundleTable[row];
    SCOPED_TRACE(std::string(table.FileName) + ", bit " + std::to_string(bit));
    Bytes bytes = made_;
    bytes.at(rows_[row].offset + bit / 8) ^= static_cast<std::uint8_t>(1 << (bit % 8));
    const std::string file = dir_ / "setup_zandro";
    testing_support::WriteFileBytes(file, bytes);
    fs::permissions(file, fs::perms::owner_all);
    Fresh();
    fs::create_directory(work_);
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::replace);
    const std::string older = work_ + "/" + table.FileName;
    testing_support::WriteFileBytes(older, {'o', 'l', 'd', 'e', 'r'});

    const testing_support::ProgramRun run = testing_support::RunProgram(file, tmp_ + "/");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              testing_support::ErrorBox("EResNotFound", "setup_zandro",
                                        std::string("Ressource ") + table.ResourceName +
                                            " nicht gefunden. Die Programmdatei " +
                                            fs::canonical(file).string() + " ist beschädigt."));
    EXPECT_EQ(ReadFileBytes(older), (Bytes{'o', 'l', 'd', 'e', 'r'}));
    for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
      if (i == row) continue;
      EXPECT_EQ(fs::exists(work_ + "/" + bundle::BundleTable[i].FileName), i < row)
          << bundle::BundleTable[i].FileName;
    }
    EXPECT_FALSE(fs::exists(work_ + "/Setup.exe"));

    // hzl test finds the same damage and names the row.
    const std::string report = dir_ / "hzl-test";
    const int status = std::system(
        ("'" + std::string(HZL_EXE) + "' test -q '" + file + "' 2>'" + report + "'").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "hzl test: status " << status;
    const Bytes said = ReadFileBytes(report);
    const std::string named = std::string(table.FileName) + " (" + table.ResourceName + ")";
    EXPECT_NE(std::string(said.begin(), said.end()).find(named + ": damaged"), std::string::npos)
        << "hzl test said: " << std::string(said.begin(), said.end());
  }

  Bytes made_;
  std::vector<bundle::StoredRow> rows_;
};

std::size_t RowOf(const char* fileName) {
  for (std::size_t i = 0; i < bundle::BundleTable.size(); ++i) {
    if (std::string(bundle::BundleTable[i].FileName) == fileName) return i;
  }
  ADD_FAILURE() << fileName;
  return 0;
}

// One byte's bit in the middle of the plain ReadMe.txt, and the first and last bits of the
// packed Setup.ex_, whose damage the expansion would not always see.
TEST_F(DamagedRow, APlainOrPackedRowIsRefusedBeforeItsFileIsMade) {
  const std::size_t readMe = RowOf("ReadMe.txt"), setup = RowOf("Setup.ex_");
  ExpectRefused(readMe, rows_[readMe].size * 4 + 5);
  ExpectRefused(setup, 0);
  ExpectRefused(setup, rows_[setup].size * 8 - 1);
}

// Single bits flipped at offsets drawn from a fixed seed, over every row.
TEST_F(DamagedRow, EveryFlippedBitOfEveryRowIsRefused) {
  std::uint64_t total = 0;
  for (const bundle::StoredRow& row : rows_) total += row.size;
  std::uint32_t seed = 30;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1664525 + 1013904223;
    std::uint64_t bit = (std::uint64_t{seed} * 7919) % (total * 8);
    std::size_t row = 0;
    while (bit >= rows_[row].size * 8) bit -= rows_[row++].size * 8;
    ExpectRefused(row, bit);
  }
}

}  // namespace
