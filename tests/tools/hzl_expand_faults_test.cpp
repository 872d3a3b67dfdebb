// Real faults on the real hzl: an expansion whose writes stop short at the process's file-size
// limit fails with the expansion's message and leaves no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;

TEST(HzlExpandFaults, WriteStoppedByTheFileSizeLimit) {
  const fs::path dir = fs::temp_directory_path() / ("hzl_fsize_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(testing_support::TestDataDir() + "/vectors/zeros_1m.bin.hzl", dir / "zeros.hzl");

  // 100 blocks of 512 bytes: the first 32,768-byte block fits, the second stops short. SIGXFSZ is
  // ignored, so the write reports the failure instead of ending the process.
  const std::string command = "cd '" + dir.string() + "' && trap '' XFSZ && ulimit -f 100 && '" +
                              HZL_PATH "' expand zeros.hzl zeros.bin 2>err";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  EXPECT_EQ(ReadFileText((dir / "err").string()), "hzl: Lzrw1 : ERROR WRITING TO zeros.bin !\n");
  EXPECT_FALSE(fs::exists(dir / "zeros.bin")) << "the started output must be deleted";
  EXPECT_EQ(fs::file_size(dir / "zeros.hzl"), 21896u);

  // Without the limit the same command succeeds, so the limit was the cause.
  const std::string plain =
      "cd '" + dir.string() + "' && '" + HZL_PATH "' expand zeros.hzl zeros.bin 2>err";
  EXPECT_EQ(std::system(plain.c_str()), 0);
  EXPECT_EQ(fs::file_size(dir / "zeros.bin"), 1u << 20);
  fs::remove_all(dir);
}

}  // namespace
