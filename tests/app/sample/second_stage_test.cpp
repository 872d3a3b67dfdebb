// The sample second-stage program: its reading of Setup.lst, and its report Setup.log written by
// the built program in the folder it is started in.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/sample/second_stage/setup_script.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

// The script parser is called directly on a string, while the report is tested by running the
// built program in a temporary folder and comparing Setup.log byte for byte. One folder serves
// three runs in a row, with a file missing, with all present and without a script, so each run
// also has to replace the log of the one before.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Runs the second stage in `folder` and returns its exit code.
int RunIn(const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Changes the folder in the child only; the test process keeps its own.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::string program = SECOND_STAGE_EXE;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A failed spawn or an end by signal gives -1, which matches neither of the exit codes expected
  // below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SetupScript, ProgramFilesInTheirOrder) {
  // File order counts, not the keys' numbers, so 2=B.dl_ comes before 1 = A.ex_. Spaces around key
  // and value are dropped, and comments, lines without '=' and empty values are skipped. The
  // section may appear twice, in any case, and with bare LF line ends.
  const std::string script =
      "[General]\r\nName=x\r\n1=not this\r\n\r\n[ProgramFiles]\r\n; a comment\r\n2=B.dl_\r\n"
      "1 = A.ex_ \r\nno value line\r\n3=\r\n[Group]\r\nName=y\r\n[programfiles]\nx=C.txt";
  EXPECT_EQ(second_stage::ProgramFiles(script),
            (std::vector<std::string>{"B.dl_", "A.ex_", "C.txt"}));
  EXPECT_TRUE(second_stage::ProgramFiles("").empty());
}

TEST(SecondStage, ReportsEveryListedFile) {
  const testing_support::TempFolder dir;
  WriteFileBytes(dir / "Setup.lst",
                 Text("[General]\r\nName=Test\r\n\r\n[programfiles]\r\n1=Zandro.ex_\r\n"
                      "2=ReadMe.txt\r\n3=Terms.txt"));
  WriteFileBytes(dir / "Zandro.ex_", Bytes(1234, 1));
  // An empty file counts as present and is reported with size 0.
  WriteFileBytes(dir / "ReadMe.txt", {});
  EXPECT_EQ(RunIn(dir.Path()), 1) << "a file is missing";
  EXPECT_EQ(ReadFileBytes(dir / "Setup.log"),
            Text(dir.Path() + "\r\nOK Zandro.ex_ 1234\r\nOK ReadMe.txt 0\r\nFEHLT Terms.txt\r\n"));

  WriteFileBytes(dir / "Terms.txt", Bytes(5, 'x'));
  EXPECT_EQ(RunIn(dir.Path()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "Setup.log"),
            Text(dir.Path() + "\r\nOK Zandro.ex_ 1234\r\nOK ReadMe.txt 0\r\nOK Terms.txt 5\r\n"));

  EXPECT_FALSE(fs::exists(dir / "Setup.log.part")) << "the report is renamed into place";

  fs::remove(dir / "Setup.lst");
  EXPECT_EQ(RunIn(dir.Path()), 1) << "no script";
  EXPECT_EQ(ReadFileBytes(dir / "Setup.log"), Text(dir.Path() + "\r\n"));
}

}  // namespace
