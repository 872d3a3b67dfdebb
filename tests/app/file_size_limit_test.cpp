// The real pre-installer under a real file-size limit, with SIGXFSZ at its default disposition as
// the starting shell leaves it: a write past the limit fails as a write, the run ends with the
// error box and exit code 1, and no cut Setup.exe is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "tests/app/run_program.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/bundle_manifest.h"

namespace {

namespace fs = std::filesystem;

std::string BoxText(const std::string& className, const std::string& message) {
  return testing_support::ErrorBox(className, fs::path(PREINSTALLER_EXE).filename().string(),
                                   message + ".");
}

TEST(FileSizeLimit, EveryCutRowAndACutExpansionEndWithTheBox) {
  struct sigaction current {};
  ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL) << "the test must leave SIGXFSZ at its default";

  const auto manifest = testing_support::ReadBundleManifest(PREINSTALLER_BUNDLE_MANIFEST);
  std::vector<std::uintmax_t> sizes;  // of each row, in writing order
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    sizes.push_back(fs::file_size(manifest.at(row.FileName).file));
  }
  const std::uintmax_t expanded = fs::file_size(SECOND_STAGE_EXE);

  // A limit just below each row's size, so that this row or an earlier, larger one is cut; none
  // at all; and one that every row passes but the expanded Setup.exe does not.
  std::vector<std::uintmax_t> limits = {0};
  for (const std::uintmax_t size : sizes) {
    if (size > 0) limits.push_back(size - 1);
  }
  limits.push_back(expanded - 1);

  const testing_support::TempFolder dir;
  const std::string tmp = dir / "tmp";
  const std::string work = tmp + "/Inst-Setup_Zandro";
  int rowsCut = 0;
  for (const std::uintmax_t limit : limits) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    fs::remove_all(tmp);
    const testing_support::ProgramRun run =
        testing_support::RunProgramWithLimit(PREINSTALLER_EXE, tmp + "/", RLIMIT_FSIZE, limit);
    ASSERT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_EQ(run.exitCode, 1);

    std::size_t cut = 0;
    while (cut < sizes.size() && sizes[cut] <= limit) ++cut;
    if (cut < sizes.size()) {
      ++rowsCut;
      EXPECT_EQ(run.standardError, BoxText("EWriteError", "Stream-Write-Fehler "));
      for (std::size_t row = 0; row < sizes.size(); ++row) {
        const std::string target = work + "/" + bundle::BundleTable[row].FileName;
        if (row < cut) {
          EXPECT_EQ(fs::file_size(target), sizes[row]) << target;
        } else if (row == cut) {
          EXPECT_EQ(fs::file_size(target), limit) << "the row written up to the limit";
        } else {
          EXPECT_FALSE(fs::exists(target)) << "no row after the cut one: " << target;
        }
      }
    } else {
      EXPECT_EQ(run.standardError,
                BoxText("EOSError", "Kann Programm " + work + "/Setup.exe nicht starten"));
      EXPECT_FALSE(fs::exists(work + "/Setup.exe")) << "the cut expansion is deleted";
    }
    EXPECT_FALSE(fs::exists(work + "/Setup.log")) << "nothing was started";
  }
  EXPECT_GT(rowsCut, 1);
}

}  // namespace
