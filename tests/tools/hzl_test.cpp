// The hzl tool as a user runs it: the command-line forms (pipes, several files, derived names,
// combined flags), the one-line messages and exit statuses, and test and list on the reference
// files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sha256.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

namespace fs = std::filesystem;
using hzl_testing::Child;
using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::Scratch;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

std::string Vectors() {
  return testing_support::TestDataDir() + "/vectors/";
}

// Text-like data that packs well.
Bytes SomeData(int seed = 0) {
  Bytes data;
  for (int i = 0; data.size() < 50000; ++i) {
    const std::string line =
        "line " + std::to_string((i + seed) * 7919 % 1000) + " of the sample\r\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  return data;
}

// Runs a shell command line in the folder; "hzl" in it is the hzl under test.
int Shell(const Scratch& s, const std::string& line) {
  const std::string command =
      "cd '" + s.Path().string() + "' && hzl() { '" HZL_PATH "' \"$@\"; } && " + line;
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Hzl, PackNamesEachOutputAfterItsInputAndExpandRestoresTheName) {
  Scratch s;
  // What `hzl pack -f *.exe` expands to: every name is an input, none an output.
  WriteFileBytes((s / "Zandro.exe").string(), SomeData(1));
  WriteFileBytes((s / "Mailer.exe").string(), SomeData(2));
  Result r = RunHzl(s.Path(), {"pack", "-f", "Zandro.exe", "Mailer.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(s.Listing(), "Mailer.ex_ Mailer.exe Zandro.ex_ Zandro.exe");
  EXPECT_TRUE(ReadFileBytes((s / "Mailer.exe").string()) == SomeData(2));

  fs::rename(s / "Zandro.ex_", s / "ZANDRO.EX_");
  fs::remove(s / "Zandro.exe");
  fs::remove(s / "Mailer.exe");
  r = RunHzl(s.Path(), {"expand", "ZANDRO.EX_", "Mailer.ex_"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "ZANDRO.EXE").string()) == SomeData(1));
  EXPECT_TRUE(ReadFileBytes((s / "Mailer.exe").string()) == SomeData(2));

  // A .hzl name loses its suffix.
  fs::copy_file(Vectors() + "text_de_cp1252.txt.hzl", s / "de.txt.hzl");
  ASSERT_EQ(RunHzl(s.Path(), {"expand", "de.txt.hzl"}).exitCode, 0);
  EXPECT_EQ(testing_support::Sha256Hex(ReadFileBytes((s / "de.txt").string())),
            "f16d1151bc49487b88c34ec3d9fb4c20cf0852a36085ba41f34df16cb3b85cd0");

  // A negative stated length gives an empty file, and bytes behind it are not read.
  WriteFileBytes((s / "neg.hzl").string(), Bytes{'!', 'H', 'Z', 'L', 0, 0, 0, 0x80, 1, 2, 3});
  ASSERT_EQ(RunHzl(s.Path(), {"expand", "neg.hzl"}).exitCode, 0);
  EXPECT_EQ(fs::file_size(s / "neg"), 0u);
}

TEST(Hzl, EveryLevelRoundTripsAndTheLongFormsMeanTheShortOnes) {
  Scratch s;
  const Bytes data = SomeData();
  WriteFileBytes((s / "in.bin").string(), data);
  for (int level = 1; level <= 9; ++level) {
    const std::string packed = "l" + std::to_string(level) + ".hzl";
    ASSERT_EQ(RunHzl(s.Path(), {"pack", "-" + std::to_string(level) + "q", "-o", packed, "in.bin"})
                  .exitCode,
              0)
        << level;
    ASSERT_EQ(RunHzl(s.Path(), {"expand", "-fo", "out.bin", packed}).exitCode, 0) << level;
    EXPECT_TRUE(ReadFileBytes((s / "out.bin").string()) == data) << level;
  }
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "--fast", "--output=fast.hzl", "in.bin"}).exitCode, 0);
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "--best", "--keep", "--output", "best.hzl", "--", "in.bin"})
                .exitCode,
            0);
  EXPECT_TRUE(ReadFileBytes((s / "fast.hzl").string()) == ReadFileBytes((s / "l1.hzl").string()));
  EXPECT_TRUE(ReadFileBytes((s / "best.hzl").string()) == ReadFileBytes((s / "l9.hzl").string()));
}

TEST(Hzl, PipesAndStandardStreams) {
  Scratch s;
  const Bytes data = SomeData();
  WriteFileBytes((s / "in.bin").string(), data);
  EXPECT_EQ(Shell(s, "cat in.bin | hzl pack | hzl expand > piped.bin"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "piped.bin").string()) == data);
  EXPECT_EQ(Shell(s, "hzl pack - < in.bin > a.hzl && hzl pack -c in.bin > b.hzl"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "a.hzl").string()) == ReadFileBytes((s / "b.hzl").string()));
  // -c with several files writes their expansions one after the other, as zcat does.
  EXPECT_EQ(Shell(s, "hzl expand -c a.hzl - b.hzl < a.hzl > three.bin"), 0);
  Bytes three = data;
  three.insert(three.end(), data.begin(), data.end());
  three.insert(three.end(), data.begin(), data.end());
  EXPECT_TRUE(ReadFileBytes((s / "three.bin").string()) == three);
  // Standard input to a named file.
  EXPECT_EQ(Shell(s, "hzl expand -o named.bin < a.hzl"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "named.bin").string()) == data);
  // A write to standard output that fails names it.
  EXPECT_EQ(Shell(s, "hzl expand -c a.hzl > /dev/full 2>err"), 1);
  EXPECT_EQ(ReadFileText((s / "err").string()),
            "hzl: standard output: write failed: No space left on device\n");
  EXPECT_EQ(Shell(s, "hzl expand -c a.hzl >> a.hzl 2>err"), 1);
  EXPECT_EQ(ReadFileText((s / "err").string()),
            "hzl: standard output: is the input file; it is never overwritten\n");
  EXPECT_TRUE(ReadFileBytes((s / "a.hzl").string()) == ReadFileBytes((s / "b.hzl").string()));
}

TEST(Hzl, CompressedDataGoesToATerminalOnlyWithForce) {
  Scratch s;
  WriteFileBytes((s / "in.bin").string(), Bytes(100, 'x'));
  {
    Child child(s.Path(), {"pack", "-c", "in.bin"}, hzl_testing::OutputTerminal());
    const Result r = child.Wait();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "hzl: standard output: is a terminal; compressed data is not written to one (use -f "
              "to force)\n");
    EXPECT_EQ(child.TerminalOutput(), "");
  }
  {
    Child child(s.Path(), {"pack", "-cf", "in.bin"}, hzl_testing::OutputTerminal());
    const Result r = child.Wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(child.TerminalOutput().rfind("!HZL", 0), 0u);
  }
}

TEST(Hzl, CompressedDataIsNotReadFromATerminal) {
  Scratch s;
  for (const char* command : {"expand", "test", "list"}) {
    SCOPED_TRACE(command);
    Child child(s.Path(), {command}, hzl_testing::InputTerminal());
    const Result r = child.Wait();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hzl: standard input: is a terminal; compressed data is not read from one" +
                         std::string(command == std::string("expand") ? " (use -f to force)" : "") +
                         "\n");
  }
}

TEST(Hzl, SeveralFilesGoOnAfterAFailureAndTheStatusTellsTheWorst) {
  Scratch s;
  WriteFileBytes((s / "a.txt").string(), SomeData(1));
  WriteFileBytes((s / "c.txt").string(), SomeData(3));
  WriteFileBytes((s / "skip.ex_").string(), Bytes{'s'});
  Result r = RunHzl(s.Path(), {"pack", "a.txt", "missing.txt", "c.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: missing.txt: No such file or directory\n");
  EXPECT_TRUE(fs::exists(s / "a.tx_"));
  EXPECT_TRUE(fs::exists(s / "c.tx_"));

  // A name that says nothing of its output is skipped with a warning: status 2, unless another
  // file failed.
  r = RunHzl(s.Path(), {"pack", "-f", "skip.ex_", "a.txt"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: skip.ex_: already ends in '_'; name the output with -o\n");
  r = RunHzl(s.Path(), {"expand", "-f", "a.txt", "a.tx_"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: a.txt: unknown suffix; name the output with -o\n");
  r = RunHzl(s.Path(), {"expand", "-q", "a.txt"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "") << "-q keeps warnings quiet";
  r = RunHzl(s.Path(), {"expand", "-f", "a.txt", "gone.tx_", "a.tx_"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(ReadFileBytes((s / "a.txt").string()) == SomeData(1));
}

TEST(Hzl, VerboseSaysWhatWasDoneAndQuietPrintsNothing) {
  Scratch s;
  WriteFileBytes((s / "a.txt").string(), Bytes(1000, 'x'));
  Result r = RunHzl(s.Path(), {"pack", "-v", "a.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string packed = std::to_string(fs::file_size(s / "a.tx_"));
  EXPECT_EQ(r.err, "a.txt -> a.tx_: 1000 -> " + packed + " bytes (" +
                       std::to_string(std::stoi(packed) / 10) + "." +
                       std::to_string(std::stoi(packed) % 10) + "%)\n");
  r = RunHzl(s.Path(), {"expand", "-fv", "a.tx_"});
  EXPECT_EQ(r.err, "a.tx_ -> a.txt: " + packed + " -> 1000 bytes\n");
  r = RunHzl(s.Path(), {"test", "-v", "a.tx_"});
  EXPECT_EQ(r.err, "a.tx_: OK\n");
  r = RunHzl(s.Path(), {"pack", "-qvf", "a.txt"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST(Hzl, TestAndListOnTheReferenceFiles) {
  Scratch s;
  std::vector<std::string> names;
  for (const char* n : {"empty.bin.hzl", "one.bin.hzl", "spaces_100.bin.hzl",
                        "text_licenses.txt.hzl", "zeros_1m.bin.hzl", "random_64k.bin.hzl"}) {
    fs::copy_file(Vectors() + n, s / n);
    names.push_back(n);
  }
  std::vector<std::string> args{"test"};
  args.insert(args.end(), names.begin(), names.end());
  Result r = RunHzl(s.Path(), args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  r = RunHzl(s.Path(), {"list", "text_licenses.txt.hzl", "zeros_1m.bin.hzl", "empty.bin.hzl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "      length       packed   ratio  name\n"
            "      303076       114111   62.3%  text_licenses.txt.hzl\n"
            "     1048576        21896   97.9%  zeros_1m.bin.hzl\n"
            "           0            8    0.0%  empty.bin.hzl\n"
            "     1351652       136015   89.9%  (totals)\n");
  r = RunHzl(s.Path(), {"list", "-q"}, hzl_testing::InputFrom("one.bin.hzl"));
  EXPECT_EQ(r.out, "           1           10 -900.0%  standard input\n");

  // A file that is not compressed fails, and the others are still listed or tested.
  WriteFileBytes((s / "plain.txt").string(), Bytes(20, 'p'));
  r = RunHzl(s.Path(), {"list", "-q", "plain.txt", "one.bin.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: plain.txt: not in hzl format\n");
  EXPECT_EQ(r.out, "           1           10 -900.0%  one.bin.hzl\n");
  r = RunHzl(s.Path(), {"test", "plain.txt", "one.bin.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: plain.txt: not in hzl format\n");
  EXPECT_EQ(s.Listing().find("one.bin "), std::string::npos) << "test writes nothing";
}

// The damage rule: a stream that ends before its stated length, or whose last match runs past
// it. hzl test names each damaged file; expand fails on it and writes nothing.
TEST(Hzl, DamagedStreamsAreNamedByTestAndRefusedByExpand) {
  Scratch s;
  Bytes licences = ReadFileBytes(Vectors() + "text_licenses.txt.hzl");
  WriteFileBytes((s / "whole.hzl").string(), licences);
  licences.resize(licences.size() / 2);
  WriteFileBytes((s / "cut.hzl").string(), licences);
  // 1 MiB of zeros, coded as matches of 60, stated one byte short and one byte long.
  Bytes zeros = ReadFileBytes(Vectors() + "zeros_1m.bin.hzl");
  zeros[4] = 0xFF;
  zeros[5] = 0xFF;
  zeros[6] = 0x0F;  // 1048575
  WriteFileBytes((s / "over.hzl").string(), zeros);
  zeros[4] = 0x01;
  zeros[5] = 0x00;
  zeros[6] = 0x10;  // 1048577
  WriteFileBytes((s / "long.hzl").string(), zeros);

  Result r = RunHzl(s.Path(), {"test", "-v", "cut.hzl", "whole.hzl", "over.hzl", "long.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: cut.hzl: damaged: the stream ends before its stated length of 303076 bytes\n"
            "whole.hzl: OK\n"
            "hzl: over.hzl: damaged: the last match runs past its stated length of 1048575 "
            "bytes\n"
            "hzl: long.hzl: damaged: the stream ends before its stated length of 1048577 bytes\n");

  const std::string before = s.Listing();
  r = RunHzl(s.Path(), {"expand", "cut.hzl", "over.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: cut.hzl: damaged: the stream ends before its stated length of 303076 bytes\n"
            "hzl: over.hzl: damaged: the last match runs past its stated length of 1048575 "
            "bytes\n");
  EXPECT_EQ(s.Listing(), before);
}

TEST(Hzl, MessagesAreOneLineNamingTheFile) {
  Scratch s;
  WriteFileBytes((s / "a.txt").string(), Bytes(10, 'a'));
  fs::create_directory(s / "folder");
  std::ofstream((s / "huge.bin").string()).close();
  fs::resize_file(s / "huge.bin", std::uintmax_t{1} << 31);  // sparse, one byte too many
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"pack", "folder"}, "hzl: folder: is a directory\n"},
      {{"pack", "-o", "nowhere/a.hzl", "a.txt"}, "hzl: nowhere/a.hzl: No such file or directory\n"},
      {{"pack", "huge.bin"},
       "hzl: huge.bin: input of 2147483648 bytes is too large: the format holds at most "
       "2147483647\n"},
      {{"expand", "-o", "x", "a.txt"}, "hzl: a.txt: not in hzl format\n"},
      {{"expand", "-o", "x", "-"}, "hzl: standard input: not in hzl format\n"},
      {{"pack", "-x", "a.txt"}, "hzl: unknown option -x for pack (try 'hzl --help')\n"},
      {{}, "hzl: no command given (try 'hzl --help')\n"},
  };
  for (const auto& [args, err] : cases) {
    SCOPED_TRACE(err);
    const Result r = RunHzl(s.Path(), args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
  }
  EXPECT_EQ(s.Listing(), "a.txt folder huge.bin");
}

TEST(Hzl, HelpAndVersion) {
  Scratch s;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"pack", "--help"}, {"list", "-h"}}) {
    const Result r = RunHzl(s.Path(), args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("hzl pack [-1 ... -9] [-cfkqv] [-o OUTPUT] [--sync] [FILE...]"),
              std::string::npos);
    EXPECT_NE(r.out.find("hzl test [-qv] FILE..."), std::string::npos);
  }
  for (const char* flag : {"-V", "--version"}) {
    const Result r = RunHzl(s.Path(), {flag});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "hzl " HZL_VERSION "\n");
  }
}

}  // namespace

namespace {

// TMPDIR set for the life of the object, as the user's shell would export it.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::string old_;
};

Result PackFromPipe(const Scratch& s, const std::string& output, const Bytes& data) {
  Child child(s.Path(), {"pack", "-q", "-o", output}, hzl_testing::InputPipe());
  child.Feed(std::vector<unsigned char>(data.begin(), data.end()));
  child.CloseInput();
  return child.Wait();
}

TEST(HzlSpool, APipeIsSpooledInAFileOfNoNameAndPacksAsTheFileDoes) {
  Scratch s;
  const Bytes data = SomeData(3);
  WriteFileBytes((s / "in.bin").string(), data);
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "-q", "-o", "file.hzl", "in.bin"}).exitCode, 0);

  fs::create_directory(s / "spool");
  {
    const ScopedTmpdir tmpdir((s / "spool").string());
    const Result r = PackFromPipe(s, "pipe.hzl", data);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_TRUE(ReadFileBytes((s / "pipe.hzl").string()) == ReadFileBytes((s / "file.hzl").string()));
  EXPECT_TRUE(fs::is_empty(s / "spool")) << "the spool has a name or stayed";

  // A temporary-files folder that is not there: one line, and no output.
  const ScopedTmpdir tmpdir((s / "missing").string());
  const Result r = PackFromPipe(s, "none.hzl", data);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: standard input: cannot spool it in " + (s / "missing").string() +
                       ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(s / "none.hzl"));
}

}  // namespace
