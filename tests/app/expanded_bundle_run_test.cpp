// The way back from a built pre-installer to the files a vendor starts from, and on to a new one:
// hzl extract --expand gives the plain files, hzl bundle packs them anew on the stub, and the
// pre-installer it makes does the whole run, its second stage started and reporting every file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "expand/hzl_format.h"
#include "expand/lzh_decode_entry.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"
#include "tests/support/second_stage_report.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;

// The bytes the decoder gives for the compressed file `file`; empty for a damaged one.
Bytes Expanded(const Bytes& file) {
  const auto parsed = expand::ParseCompressedFile(file);
  if (!parsed || parsed->Length < 0) return {};
  const expand::DecodedBuffer decoded = expand::DecodeBuffer(parsed->Stream, parsed->Length);
  return decoded.Damage ? Bytes{} : decoded.Bytes;
}

// Runs hzl with `args`, each quoted for the shell; its exit status.
int Hzl(const std::string& folder, const std::vector<std::string>& args) {
  std::string command = "cd '" + folder + "' && '" + HZL + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExpandedBundle, BundledAgainItDoesItsWholeRun) {
  testing_support::TempFolder dir;
  ASSERT_EQ(Hzl(dir.Path(), {"extract", "-q", "--expand", "-o", "files", PREINSTALLER_EXE}), 0);
  EXPECT_TRUE(fs::is_regular_file(dir / "files/Setup.exe"));
  EXPECT_FALSE(fs::exists(dir / "files/Setup.ex_"));
  ASSERT_EQ(Hzl(dir.Path(), {"bundle", "-q", "--stub", LINUX_STUB, "-o", "setup_zandro", "files"}),
            0);

  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  const auto run = testing_support::RunProgram(dir / "setup_zandro", tmp + "/");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.standardError, "");
  EXPECT_EQ(ReadFileBytes(work + "/Setup.exe"), ReadFileBytes(SECOND_STAGE_EXE));
  const std::vector<std::string> listed = testing_support::SampleListedFiles();
  ASSERT_FALSE(listed.empty());
  const std::vector<std::string> report = testing_support::WaitForSecondStageReport(work);
  ASSERT_EQ(report.size(), listed.size() + 1) << "no report, or not one line per file";
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(report[i + 1],
              "OK " + listed[i] + " " + std::to_string(fs::file_size(work + "/" + listed[i])));
  }
  // Every row the new run wrote gives the file the build started from: a plain row itself, a
  // packed one once expanded.
  for (const auto& [name, row] :
       testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST)) {
    SCOPED_TRACE(name);
    const Bytes written = ReadFileBytes(work + "/" + name);
    if (row.given == "plain") {
      EXPECT_EQ(written, ReadFileBytes(row.file));
    } else {
      const Bytes from = row.given == "unpacked" ? ReadFileBytes(row.packedFrom)
                                                 : Expanded(ReadFileBytes(row.file));
      EXPECT_EQ(Expanded(written), from);
    }
  }
}

}  // namespace
