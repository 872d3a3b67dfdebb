// The hzl tool as a user runs it: the command-line forms (pipes, several files, derived names,
// combined flags), the one-line messages and exit statuses, and test and list on the reference
// files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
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

// Runs the built hzl on files made in a Scratch folder and compares exit status, exact messages
// and output bytes. Tests that need one process with set options go through RunHzl or Child; those
// that need pipelines or shell redirections go through Shell. Inputs come from SomeData, which
// gives the same bytes for the same seed, or from the reference vectors found here. Damaged files
// are made by editing the header or the end of a good stream. The expected statuses are 0 for
// success, 2 for warnings alone and 1 once something failed.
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
  // A shell function named hzl stands in for the program, and "$@" passes its arguments on
  // unsplit. The folder is put in single quotes, so its path must not contain one.
  const std::string command =
      "cd '" + s.Path().string() + "' && hzl() { '" HZL_PATH "' \"$@\"; } && " + line;
  const int raw = std::system(command.c_str());
  // The status of a pipeline is that of its last command. A shell ended by a signal gives -1,
  // which no test expects.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Hzl, PackNamesEachOutputAfterItsInputAndExpandRestoresTheName) {
  Scratch s;
  // What `hzl pack -f *.exe` expands to: every name is an input, none an output.
  WriteFileBytes((s / "Zandro.exe").string(), SomeData(1));
  WriteFileBytes((s / "Mailer.exe").string(), SomeData(2));
  Result r = RunHzl(s.Path(), {"pack", "-f", "Zandro.exe", "Mailer.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Success without -v is silent on both streams.
  EXPECT_EQ(r.out + r.err, "");
  // The last letter of each name becomes '_'. In the sorted listing "Mailer.ex_" precedes
  // "Mailer.exe" because '_' sorts before 'e'.
  EXPECT_EQ(s.Listing(), "Mailer.ex_ Mailer.exe Zandro.ex_ Zandro.exe");
  EXPECT_TRUE(ReadFileBytes((s / "Mailer.exe").string()) == SomeData(2));

  // An upper-case name must come back in upper case: ZANDRO.EX_ gives ZANDRO.EXE. The originals
  // are removed so that the comparisons below can only read what expand wrote.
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
  // The expected text is known by its digest alone, so the expansion is hashed instead of compared
  // with a file.
  EXPECT_EQ(testing_support::Sha256Hex(ReadFileBytes((s / "de.txt").string())),
            "f16d1151bc49487b88c34ec3d9fb4c20cf0852a36085ba41f34df16cb3b85cd0");
}

TEST(Hzl, EveryLevelRoundTripsAndTheLongFormsMeanTheShortOnes) {
  Scratch s;
  const Bytes data = SomeData();
  WriteFileBytes((s / "in.bin").string(), data);
  for (int level = 1; level <= 9; ++level) {
    const std::string packed = "l" + std::to_string(level) + ".hzl";
    // A digit and a letter share one argument here, such as "-1q". The level files stay in the
    // folder for the comparisons after the loop.
    ASSERT_EQ(RunHzl(s.Path(), {"pack", "-" + std::to_string(level) + "q", "-o", packed, "in.bin"})
                  .exitCode,
              0)
        << level;
    // In "-fo" the value of -o is the next argument. From level 2 on, out.bin is there already
    // from the round before, hence the f.
    ASSERT_EQ(RunHzl(s.Path(), {"expand", "-fo", "out.bin", packed}).exitCode, 0) << level;
    EXPECT_TRUE(ReadFileBytes((s / "out.bin").string()) == data) << level;
  }
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "--fast", "--output=fast.hzl", "in.bin"}).exitCode, 0);
  // "--" ends the options, so in.bin after it is a file name. The long options take their value
  // either after '=' or as the next argument; both forms are used here.
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "--best", "--keep", "--output", "best.hzl", "--", "in.bin"})
                .exitCode,
            0);
  // Equal bytes show that --fast is level 1 and --best is level 9, since l1.hzl and l9.hzl come
  // from the loop above.
  EXPECT_TRUE(ReadFileBytes((s / "fast.hzl").string()) == ReadFileBytes((s / "l1.hzl").string()));
  EXPECT_TRUE(ReadFileBytes((s / "best.hzl").string()) == ReadFileBytes((s / "l9.hzl").string()));
}

TEST(Hzl, PipesAndStandardStreams) {
  Scratch s;
  const Bytes data = SomeData();
  WriteFileBytes((s / "in.bin").string(), data);
  // The shell reports only the status of the last command, expand; a failure of pack shows in the
  // comparison of the bytes.
  EXPECT_EQ(Shell(s, "cat in.bin | hzl pack | hzl expand > piped.bin"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "piped.bin").string()) == data);
  EXPECT_EQ(Shell(s, "hzl pack - < in.bin > a.hzl && hzl pack -c in.bin > b.hzl"), 0);
  // The stream depends on the data alone, not on whether it came from standard input or from a
  // named file.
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
  // Appending to the file being read would feed hzl its own output. The check has to work on an
  // already open descriptor, since the shell, not hzl, opened the file.
  EXPECT_EQ(Shell(s, "hzl expand -c a.hzl >> a.hzl 2>err"), 1);
  EXPECT_EQ(ReadFileText((s / "err").string()),
            "hzl: standard output: is the input file; it is never overwritten\n");
  // b.hzl was equal to a.hzl before, so it serves as the untouched copy.
  EXPECT_TRUE(ReadFileBytes((s / "a.hzl").string()) == ReadFileBytes((s / "b.hzl").string()));
}

TEST(Hzl, CompressedDataGoesToATerminalOnlyWithForce) {
  Scratch s;
  WriteFileBytes((s / "in.bin").string(), Bytes(100, 'x'));
  {
    Child child(s.Path(), {"pack", "-c", "in.bin"}, hzl_testing::OutputTerminal());
    // Wait drains the terminal before it reaps hzl; the TerminalOutput calls below return that
    // kept text.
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
    // rfind with position 0 matches at the start only, so this asks whether the output begins with
    // the signature.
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
    EXPECT_EQ(r.err,
              "hzl: standard input: is a terminal; compressed data is not read from one" +
                  (command == std::string("expand") ? std::string(" (use -f to force)")
                                                    : " (name the FILE, or redirect it: hzl " +
                                                          std::string(command) + " < FILE)") +
                  "\n");
  }
}

TEST(Hzl, SeveralFilesGoOnAfterAFailureAndTheStatusTellsTheWorst) {
  Scratch s;
  WriteFileBytes((s / "a.txt").string(), SomeData(1));
  WriteFileBytes((s / "c.txt").string(), SomeData(3));
  WriteFileBytes((s / "skip.ex_").string(), Bytes{'s'});
  // The missing file stands between two good ones, so c.tx_ shows that the run went on after the
  // failure.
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
  // -q hides the text of the warning but leaves its status, so a script can still tell that a file
  // was skipped.
  r = RunHzl(s.Path(), {"expand", "-q", "a.txt"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "") << "-q keeps warnings quiet";
  // A skipped name (2) and a missing file (1) in one run give 1: a failure outranks a warning
  // although its number is smaller.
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
  // Space saved, as list shows it.
  const int permille = 1000 - std::stoi(packed);
  EXPECT_EQ(r.err, "a.txt -> a.tx_: 1000 -> " + packed + " bytes (" +
                       std::to_string(permille / 10) + "." + std::to_string(permille % 10) +
                       "% saved)\n");
  r = RunHzl(s.Path(), {"list", "a.tx_"});
  // The leading space and the trailing name tie the percentage to its column and its row, so a
  // match elsewhere in the table does not count.
  EXPECT_NE(r.out.find(" " + std::to_string(permille / 10) + "." + std::to_string(permille % 10) +
                       "%  a.tx_\n"),
            std::string::npos)
      << r.out;
  r = RunHzl(s.Path(), {"expand", "-fv", "a.tx_"});
  EXPECT_EQ(r.err, "a.tx_ -> a.txt: " + packed + " -> 1000 bytes\n");
  r = RunHzl(s.Path(), {"test", "-v", "a.tx_"});
  EXPECT_EQ(r.err, "a.tx_: OK\n");
  // q comes before v here and still wins: the order of the two flags does not matter to the
  // silence expected.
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
  // All files go to a single run, so that status 0 and empty output hold for the whole set.
  std::vector<std::string> args{"test"};
  args.insert(args.end(), names.begin(), names.end());
  Result r = RunHzl(s.Path(), args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");

  r = RunHzl(s.Path(), {"list", "text_licenses.txt.hzl", "zeros_1m.bin.hzl", "empty.bin.hzl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The ratio is the space saved: 1 - 114111 / 303076 is 62.3%. The totals add up the columns,
  // 303076 + 1048576 + 0 = 1351652, and take their ratio from the sums, not from the rows. An
  // empty file is its 8-byte header alone and shows 0.0%, as there is no length to divide by.
  EXPECT_EQ(r.out,
            "      length       packed   ratio  name\n"
            "      303076       114111   62.3%  text_licenses.txt.hzl\n"
            "     1048576        21896   97.9%  zeros_1m.bin.hzl\n"
            "           0            8    0.0%  empty.bin.hzl\n"
            "     1351652       136015   89.9%  (totals)\n");
  r = RunHzl(s.Path(), {"list", "-q"}, hzl_testing::InputFrom("one.bin.hzl"));
  // One byte packed into ten saves (1 - 10) / 1, that is -900%. With -q the heading is absent, and
  // data without a file name is listed as standard input.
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
  // The space after "one.bin" matters: the listing holds "one.bin.hzl", where a '.' follows, so
  // only an expanded file could match.
  EXPECT_EQ(s.Listing().find("one.bin "), std::string::npos) << "test writes nothing";
}

// The damage rule: a stream that ends before its stated length, or whose last match runs past
// it. hzl test names each damaged file; expand fails on it and writes nothing.
TEST(Hzl, DamagedStreamsAreNamedByTestAndRefusedByExpand) {
  Scratch s;
  Bytes licences = ReadFileBytes(Vectors() + "text_licenses.txt.hzl");
  WriteFileBytes((s / "whole.hzl").string(), licences);
  // The header is in the half that stays, so the file still states its full 303076 bytes.
  licences.resize(licences.size() / 2);
  WriteFileBytes((s / "cut.hzl").string(), licences);
  // 1 MiB of zeros, coded as matches of 60, stated one byte short and one byte long.
  Bytes zeros = ReadFileBytes(Vectors() + "zeros_1m.bin.hzl");
  // Bytes 4 to 7 hold the stated length, lowest byte first. FF FF 0F is 0x0FFFFF, one less than 1
  // MiB; byte 7 is already 0 and stays so. The coded data is left alone, so its last match ends
  // one byte past what is stated.
  zeros[4] = 0xFF;
  zeros[5] = 0xFF;
  zeros[6] = 0x0F;  // 1048575
  WriteFileBytes((s / "over.hzl").string(), zeros);
  // 01 00 10 is 0x100001, one more than the data yields, so the stream runs out one byte early.
  zeros[4] = 0x01;
  zeros[5] = 0x00;
  zeros[6] = 0x10;  // 1048577
  WriteFileBytes((s / "long.hzl").string(), zeros);

  // The good file stands among the damaged ones: its OK line, in argument order, shows that each
  // file is judged by itself.
  Result r = RunHzl(s.Path(), {"test", "-v", "cut.hzl", "whole.hzl", "over.hzl", "long.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "hzl: cut.hzl: damaged: the stream ends before its stated length of 303076 bytes\n"
            "whole.hzl: OK\n"
            "hzl: over.hzl: damaged: the last match runs past its stated length of 1048575 "
            "bytes\n"
            "hzl: long.hzl: damaged: the stream ends before its stated length of 1048577 bytes\n");

  // Equal listings before and after mean no output and no leftover temporary file.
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
      {{"pack", "-o", "nowhere/a.hzl", "a.txt"}, "hzl: nowhere/a.hzl: No such file or directory\n"},
      {{"pack", "huge.bin"},
       "hzl: huge.bin: input of 2147483648 bytes is too large: the format holds at most "
       "2147483647\n"},
      {{"expand", "-o", "x", "a.txt"}, "hzl: a.txt: not in hzl format\n"},
      {{"expand", "-o", "x", "-"}, "hzl: standard input: not in hzl format\n"},
      {{"pack", "-x", "a.txt"}, "hzl: unknown option -x for pack (try 'hzl --help')\n"},
      {{"pack", "-10", "a.txt"}, "hzl: unknown option -10 for pack (try 'hzl --help')\n"},
      {{"pack", ""}, "hzl: '': an empty name names no file\n"},
      {{"test", ""}, "hzl: '': an empty name names no file\n"},
      {{"squeeze"}, "hzl: squeeze: No such file or directory\n"},
      {{"-dx", "a.txt"}, "hzl: unknown option -x (try 'hzl --help')\n"},
      {{"-t", "-o", "x", "a.txt"},
       "hzl: -o names an output; test writes none (try 'hzl --help')\n"},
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
  // Help is asked for alone and after a command, in its long and short form; each must print the
  // same usage lines to standard output with status 0.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"pack", "--help"}, {"list", "-h"}}) {
    const Result r = RunHzl(s.Path(), args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("hzl pack [-1 ... -9] [-cfkqv] [-o OUTPUT] [-S SUF] [--sync] [FILE...]"),
              std::string::npos);
    EXPECT_NE(r.out.find("hzl test [-qv] [FILE...]"), std::string::npos);
  }
  for (const char* flag : {"-V", "--version"}) {
    const Result r = RunHzl(s.Path(), {flag});
    EXPECT_EQ(r.exitCode, 0);
    // The version comes from the build as a string macro, joined with its neighbours by the
    // compiler; the whole output must match.
    EXPECT_EQ(r.out, "hzl " HZL_VERSION "\n");
  }
}

}  // namespace

namespace {

// TMPDIR set for the life of the object, as the user's shell would export it.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& folder) {
    // Copied into a string at once, because the pointer from getenv may become invalid when setenv
    // changes the variable.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~ScopedTmpdir() {
    // An empty old_ stands for a variable that was not set, so it is removed again instead of
    // being left behind empty.
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }
  // A copy would restore the variable a second time, at the end of its own life.
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::string old_;
};

// A pipe packed into an output that can be written again in place (a new file, or standard output
// redirected to a file with >) needs no copy of it: the length goes into the header once the
// stream is done. Into an output that cannot (a file opened to append, a pipe), the pipe is first
// copied into a temporary file of no name in TMPDIR, which is gone afterwards; a TMPDIR that is
// not there then fails with one line. Each output is the file's own packing, byte for byte.
TEST(HzlSpool, APipeIsCopiedOnlyWhereTheOutputCannotBeRewritten) {
  Scratch s;
  WriteFileBytes((s / "in.bin").string(), SomeData(3));
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "-q", "-o", "file.hzl", "in.bin"}).exitCode, 0);
  const Bytes packed = ReadFileBytes((s / "file.hzl").string());
  fs::create_directory(s / "spool");
  const std::string missing = (s / "missing").string();
  const struct {
    const char* line;
    const char* tmpdir;
    int status;
    const char* output;  // where the packed file is, behind "x" for an appended one
  } cases[] = {
      {"cat in.bin | hzl pack -o new.hzl 2>err", "missing", 0, "new.hzl"},
      {"cat in.bin | hzl pack -c > out.hzl 2>err", "missing", 0, "out.hzl"},
      {"cat in.bin | hzl pack -c >> appended.hzl 2>err", "spool", 0, "appended.hzl"},
      {"cat in.bin | hzl pack -c >> failed.hzl 2>err", "missing", 1, nullptr},
      // The status of hzl, not of the cat behind it.
      {"cat in.bin | { hzl pack -c 2>err; echo $? > status; } | cat > piped.hzl; "
       "exit $(cat status)",
       "spool", 0, "piped.hzl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteFileBytes((s / "appended.hzl").string(), {'x'});
    WriteFileBytes((s / "failed.hzl").string(), {'x'});
    const ScopedTmpdir tmpdir((s / c.tmpdir).string());
    const std::string line = c.line;
    EXPECT_EQ(Shell(s, line), c.status);
    if (c.output == nullptr) {
      EXPECT_EQ(ReadFileText((s / "err").string()),
                "hzl: standard input: cannot make a temporary file in " + missing +
                    ": No such file or directory\n");
      continue;
    }
    EXPECT_EQ(ReadFileText((s / "err").string()), "");
    Bytes out = ReadFileBytes((s / c.output).string());
    if (std::string(c.output) == "appended.hzl") out.erase(out.begin());
    EXPECT_TRUE(out == packed);
    EXPECT_TRUE(fs::is_empty(s / "spool")) << "the copy has a name or stayed";
  }
}

// A copy that fills its disk (a real file-size limit, which the copy meets before any output is
// made): the message names the copy and its folder, not standard input, which read well.
TEST(HzlSpool, AFullSpoolIsNamedWithItsFolder) {
  Scratch s;
  fs::create_directory(s / "spool");
  const ScopedTmpdir tmpdir((s / "spool").string());
  // Standard output is a file opened to append, which cannot be written again in place.
  Child child(s.Path(), {"pack", "-q", "-c"}, [] {
    hzl_testing::RunOptions o = hzl_testing::InputPipe();
    o.fileSizeLimit = 4096;
    return o;
  }());
  // Fed until hzl stops reading: an endless input.
  while (child.Offer(std::vector<unsigned char>(65536, 'x'))) {
  }
  const Result r = child.Wait();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: the temporary file for standard input in " + (s / "spool").string() +
                       ": write failed: File too large\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::is_empty(s / "spool"));
}

// list reads a file before it prints the header of its kind: a file that fails prints nothing.
TEST(Hzl, ListPrintsNothingForAFileThatFails) {
  Scratch s;
  WriteFileBytes((s / "plain.txt").string(), Bytes(10, 'p'));
  WriteFileBytes((s / "a").string(), Bytes(10, 'a'));
  ASSERT_EQ(RunHzl(s.Path(), {"pack", "-q", "-o", "a.hzl", "a"}).exitCode, 0);
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"list", "missing.hzl"}, "", "hzl: missing.hzl: No such file or directory\n"},
      {{"list", "plain.txt"}, "", "hzl: plain.txt: not in hzl format\n"},
      {{"list", "plain.txt", "a.hzl"},
       "      length       packed   ratio  name\n          10           ",
       "hzl: plain.txt: not in hzl format\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result r = RunHzl(s.Path(), c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace

namespace {

Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes all;
  // An empty part adds nothing, which is what an empty stream must contribute to the expanded
  // output.
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// What `hzl pack -c` makes of each file alone.
Bytes PackedAlone(const Scratch& s, const std::string& name) {
  // The child opens name.alone as standard output before hzl starts, so the stream is read back
  // from a file as bytes. The file stays in the test's folder.
  const Result r = RunHzl(s.Path(), {"pack", "-c", name}, hzl_testing::OutputTo(name + ".alone"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ReadFileBytes((s / (name + ".alone")).string());
}

// `pack -c` of several files writes their streams one after another, each with its header, and
// every command reads them all, from a file or a pipe, as gzip reads its members.
TEST(HzlStreams, SeveralStreamsAreAllExpandedTestedAndListed) {
  Scratch s;
  std::vector<std::string> names;
  std::vector<Bytes> data;
  for (int i = 0; i < 3; ++i) {
    names.push_back("f" + std::to_string(i) + ".txt");
    data.push_back(SomeData(i));
  }
  data[1].clear();  // an empty stream between two others
  // Short inputs end their streams at every bit of their last byte.
  for (int n = 1; n <= 9; ++n) {
    names.push_back("short" + std::to_string(n));
    // The file shortN holds N bytes from offset 100 * N of the first file: short3 is bytes 300 to
    // 302. Different lengths make the coded bits end at different places in the last byte.
    data.push_back(Bytes(data[0].begin() + 100 * n, data[0].begin() + 100 * n + n));
  }
  std::string all;
  for (std::size_t i = 0; i < names.size(); ++i) {
    WriteFileBytes((s / names[i]).string(), data[i]);
    // Each name brings its own leading space, so the list can follow "-c" directly in the command
    // below.
    all += " " + names[i];
  }
  ASSERT_EQ(Shell(s, "hzl pack -c" + all + " > all.hzl"), 0);
  std::vector<Bytes> alone;
  for (const std::string& n : names) alone.push_back(PackedAlone(s, n));
  // Checked before the readers are: if the joined file were wrong, the results further down would
  // say nothing about them.
  ASSERT_TRUE(ReadFileBytes((s / "all.hzl").string()) == Joined(alone))
      << "each stream as it is alone";

  Result r = RunHzl(s.Path(), {"expand", "-c", "all.hzl"}, hzl_testing::OutputTo("all.out"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "all.out").string()) == Joined(data));
  EXPECT_EQ(Shell(s, "cat all.hzl | hzl expand > piped.out"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "piped.out").string()) == Joined(data));
  r = RunHzl(s.Path(), {"expand", "-v", "-o", "named.out", "all.hzl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s / "named.out").string()) == Joined(data));

  r = RunHzl(s.Path(), {"test", "-v", "all.hzl"});
  EXPECT_EQ(r.exitCode, 0);
  // A single OK covers the twelve streams, since test reports by file.
  EXPECT_EQ(r.err, "all.hzl: OK\n");

  // One line for the file, all streams together; with -v one per stream.
  std::size_t length = 0;
  for (const Bytes& d : data) length += d.size();
  const std::size_t packed = fs::file_size(s / "all.hzl");
  r = RunHzl(s.Path(), {"list", "-v", "all.hzl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  char line[200];
  std::snprintf(line, sizeof line, "%12zu %12zu", length, packed);
  // The first line break ends the heading. Finding "\n" plus the two sums at that same place means
  // that the row directly under the heading is the one for the whole file. The widths of 12 are
  // those of the list columns.
  EXPECT_EQ(r.out.find(std::string("\n") + line), r.out.find('\n')) << r.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The packed size of a stream is that of the file packed alone, as the joined file was shown
    // to consist of just those bytes.
    std::snprintf(line, sizeof line, "%12zu %12zu", data[i].size(), alone[i].size());
    EXPECT_NE(r.out.find(std::string(line) + " ", 0), std::string::npos) << names[i] << r.out;
    // Streams are counted from 1 in the output, while the loop counts from 0.
    EXPECT_NE(r.out.find("  all.hzl: stream " + std::to_string(i + 1) + "\n"), std::string::npos);
  }
  r = RunHzl(s.Path(), {"list", "all.hzl"});
  // Two lines: the heading and one row. A single file gets no line of totals.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
}

// Bytes behind the last stream that are not a header: a warning with their count, exit status 2,
// and the expanded bytes kept. A whole signature with fewer than four length bytes is a damaged
// header, and so is a second header with its top bit set: exit 1 and no output.
TEST(HzlStreams, TrailingBytesAreCountedAndDamagedHeadersRefused) {
  Scratch s;
  const Bytes data = SomeData(4);
  WriteFileBytes((s / "in.txt").string(), data);
  const Bytes stream = PackedAlone(s, "in.txt");
  auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  // A second stream whose length bytes 00 00 00 80, lowest first, state 0x80000000, or 2147483648.
  // The rest is copied from behind the 8-byte header of the good stream, so the length is the one
  // thing wrong with it.
  Bytes topBit = text("!HZL");
  topBit.insert(topBit.end(), {0x00, 0x00, 0x00, 0x80});
  topBit.insert(topBit.end(), stream.begin() + 8, stream.end());
  struct Case {
    const char* what;
    Bytes tail;
    int status;
    std::string reason;  // after "hzl: f.hzl: "
  };
  // The signature decides the class. Up to "!HZ" the tail cannot be a header and is ignored with
  // status 2; from the whole "!HZL" on, it counts as a header that must be complete. "!HZL12" has
  // two of the four length bytes and is damage.
  const Case cases[] = {
      {"text", text("junk\n"), 2, "5 trailing bytes after the last stream ignored"},
      {"one byte", text("!"), 2, "1 trailing byte after the last stream ignored"},
      {"three bytes like a signature", text("!HZ"), 2,
       "3 trailing bytes after the last stream ignored"},
      {"more than a read of zeros", Bytes(200000, 0), 2,
       "200000 trailing bytes after the last stream ignored"},
      {"a signature and two length bytes", text("!HZL12"), 1,
       "damaged: the header of stream 2 is cut short"},
      {"a signature alone", text("!HZL"), 1, "damaged: the header of stream 2 is cut short"},
      {"a header with the top bit set", topBit, 1,
       "damaged: stream 2 states a length of 2147483648 bytes, more than the format holds "
       "(2147483647)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = stream;
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    WriteFileBytes((s / "f.hzl").string(), file);
    // test, list and expand must print this same line, so one expected text serves the three runs.
    const std::string err = "hzl: f.hzl: " + c.reason + "\n";
    Result r = RunHzl(s.Path(), {"test", "f.hzl"});
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, err);
    r = RunHzl(s.Path(), {"list", "f.hzl"});
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, err);
    if (c.status == 2) {
      char line[100];
      // The length is that of the good stream, but the packed size is the whole file with its
      // tail: "junk\n" adds 5 to it.
      std::snprintf(line, sizeof line, "\n%12zu %12zu", data.size(), file.size());
      EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    }
    r = RunHzl(s.Path(), {"expand", "-f", "-o", "f.out", "f.hzl"});
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.err, err);
    if (c.status == 2) {
      // With trailing bytes the status is 2, yet the data in front of them is whole and is kept.
      EXPECT_TRUE(ReadFileBytes((s / "f.out").string()) == data);
    } else {
      EXPECT_FALSE(fs::exists(s / "f.out")) << "no output from a damaged file";
    }
    // Without this, the output of one case would still be there for the next and break its check
    // that no file was made. Removing a file that does not exist is no error here.
    fs::remove(s / "f.out");
  }
}

// A stated length with the top bit set, which no packer writes, before a whole stream: test
// reports it, expand refuses it without making an output, and list shows it as invalid.
TEST(HzlStreams, StatedLengthsWithTheTopBitSetAreDamage) {
  Scratch s;
  WriteFileBytes((s / "in.txt").string(), SomeData(5));
  const Bytes stream = PackedAlone(s, "in.txt");
  // The smallest and the largest length with the top bit set: 2147483648 and 4294967295.
  for (const std::uint32_t stated : {0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(stated);
    Bytes file = stream;
    // Puts the number into bytes 4 to 7, lowest byte first: 0x80000000 becomes 00 00 00 80.
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>(stated >> (8 * i));
    WriteFileBytes((s / "bad.hzl").string(), file);
    const std::string err = "hzl: bad.hzl: damaged: the stream states a length of " +
                            std::to_string(stated) +
                            " bytes, more than the format holds (2147483647)\n";
    Result r = RunHzl(s.Path(), {"test", "bad.hzl"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, err);
    // Taken after the test's own files are written, so a difference could only come from the two
    // expand runs.
    const std::string before = s.Listing();
    r = RunHzl(s.Path(), {"expand", "bad.hzl"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, err);
    r = RunHzl(s.Path(), {"expand", "-c", "bad.hzl"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(s.Listing(), before);
    r = RunHzl(s.Path(), {"list", "-q", "bad.hzl"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, err);
    // "invalid" fills the 12-wide length column, and the packed size is padded to 12 as well: a
    // size of 4 digits gets 8 spaces. A '-' replaces the ratio, which cannot be worked out without
    // a valid length.
    EXPECT_EQ(r.out, "     invalid " + std::string(12 - std::to_string(file.size()).size(), ' ') +
                         std::to_string(file.size()) + "       -  bad.hzl\n");
  }
}

// -S SUF: pack adds it, expand takes it away; a name that already has it (pack), or has not
// (expand), is skipped with a warning. Without -S, a name that pack makes and expand would not
// turn back into the input's is made, with a warning that says how to get the name back.
TEST(Hzl, SuffixOptionAndNamesThatDoNotRoundTrip) {
  Scratch s;
  const Bytes data = SomeData(6);
  // notes.md, a.exf and a do not come back under their own names after plain pack and expand;
  // Setup.exe does; done.md.hz already has the suffix used with -S.
  for (const char* n : {"notes.md", "a.exf", "a", "Setup.exe", "done.md.hz"}) {
    WriteFileBytes((s / n).string(), data);
  }
  Result r = RunHzl(s.Path(), {"pack", "-S", ".hz", "notes.md", "done.md.hz"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: done.md.hz: already ends in .hz; left as it is\n");
  EXPECT_TRUE(fs::exists(s / "notes.md.hz"));
  EXPECT_FALSE(fs::exists(s / "done.md.hz.hz"));
  // Moves the original away, so notes.md below can only be what expand wrote. Under its new name
  // it also serves as the file without the suffix.
  fs::rename(s / "notes.md", s / "notes.orig");
  r = RunHzl(s.Path(), {"expand", "--suffix=.hz", "notes.md.hz", "notes.orig"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "hzl: notes.orig: does not end in .hz; left as it is\n");
  EXPECT_TRUE(ReadFileBytes((s / "notes.md").string()) == data);

  // The last character is replaced by '_', so it is lost, and expand has to work it out from the
  // rest. "ex_" is taken for "exe", which is right for Setup.exe and wrong for a.exf; for "m_" and
  // a bare "_" it has no answer. An empty message marks the name that does round-trip.
  const std::pair<const char*, std::string> packs[] = {
      {"notes.md",
       "hzl: notes.md: packed as notes.m_, which hzl expand cannot name; restore it with 'hzl "
       "expand -o notes.md notes.m_', or pack with -S .hzl to keep the name\n"},
      {"a.exf",
       "hzl: a.exf: packed as a.ex_, which hzl expand names a.exe; restore it with 'hzl expand -o "
       "a.exf a.ex_', or pack with -S .hzl to keep the name\n"},
      {"a",
       "hzl: a: packed as _, which hzl expand cannot name; restore it with 'hzl expand -o a _', "
       "or pack with -S .hzl to keep the name\n"},
      {"Setup.exe", ""},
  };
  for (const auto& [name, err] : packs) {
    SCOPED_TRACE(name);
    r = RunHzl(s.Path(), {"pack", name});
    // The file is packed in each case; the warning alone turns the status from 0 into 2.
    EXPECT_EQ(r.exitCode, err.empty() ? 0 : 2);
    EXPECT_EQ(r.err, err);
    std::string packed = name;
    // The same rule as pack's own: notes.md becomes notes.m_ and a becomes _.
    packed.back() = '_';
    EXPECT_TRUE(fs::exists(s / packed)) << "the output is made all the same";
  }
}

// A closed or failing standard output or input gets the system's reason.
TEST(Hzl, ClosedAndFailingStandardStreamsSayWhy) {
  Scratch s;
  WriteFileBytes((s / "a.txt").string(), SomeData(7));
  const std::pair<std::string, std::string> cases[] = {
      {"hzl pack -c a.txt >&-", "hzl: standard output: write failed: Bad file descriptor\n"},
      {"hzl --help >&-", "hzl: standard output: write failed: Bad file descriptor\n"},
      {"hzl --help >/dev/full", "hzl: standard output: write failed: No space left on device\n"},
      {"hzl pack -q -o c.hzl a.txt && hzl list c.hzl >/dev/full",
       "hzl: standard output: write failed: No space left on device\n"},
      {"hzl expand <&-", "hzl: standard input: read failed: Bad file descriptor\n"},
  };
  for (const auto& [line, err] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Shell(s, line + " 2>err"), 1);
    EXPECT_EQ(ReadFileText((s / "err").string()), err);
  }
  // Closed standard error: the messages meant for it go nowhere, not into a file hzl writes.
  EXPECT_EQ(Shell(s, "hzl pack -v -o a.hzl a.txt 2>&-"), 0);
  EXPECT_EQ(Shell(s, "hzl expand -v -c a.hzl 2>&- > b.txt"), 0);
  EXPECT_TRUE(ReadFileBytes((s / "b.txt").string()) == SomeData(7));
}

}  // namespace

namespace {

// gzip's spellings, each as a user types it in one folder: the files it leaves, what it writes
// to standard output, and its exit status. The manual page's table is this one.
struct GzipSpelling {
  const char* spelling;  // split at blanks; "hzl" first
  const char* result;    // as the manual page says it
  int status;
  const char* made;  // the names added to the folder, sorted, blank-separated
  enum Out { Nothing, Packed, Expanded, Listing } out;
  const char* err;  // a part of standard error; "" for none at all
  bool oldReplaced = false;
};

const GzipSpelling GzipSpellings[] = {
    {"hzl a.txt", "a.tx_ made, a.txt kept", 0, "a.tx_", GzipSpelling::Nothing, ""},
    {"hzl -9k a.txt", "a.tx_ made, a.txt kept", 0, "a.tx_", GzipSpelling::Nothing, ""},
    {"hzl --best --keep --verbose a.txt", "a.tx_ made, a -v line", 0, "a.tx_",
     GzipSpelling::Nothing, "a.txt -> a.tx_: "},
    {"hzl --fast a.txt", "a.tx_ made", 0, "a.tx_", GzipSpelling::Nothing, ""},
    {"hzl -S .hzl a.txt", "a.txt.hzl made", 0, "a.txt.hzl", GzipSpelling::Nothing, ""},
    {"hzl --suffix=.hzl a.txt", "a.txt.hzl made", 0, "a.txt.hzl", GzipSpelling::Nothing, ""},
    {"hzl -c a.txt", "packed to stdout", 0, "", GzipSpelling::Packed, ""},
    {"hzl --to-stdout a.txt", "packed to stdout", 0, "", GzipSpelling::Packed, ""},
    {"hzl -d p.tx_", "p.txt made, p.tx_ kept", 0, "p.txt", GzipSpelling::Nothing, ""},
    {"hzl --decompress p.tx_", "p.txt made", 0, "p.txt", GzipSpelling::Nothing, ""},
    {"hzl --uncompress p.tx_", "p.txt made", 0, "p.txt", GzipSpelling::Nothing, ""},
    {"hzl -dc p.tx_", "expanded to stdout", 0, "", GzipSpelling::Expanded, ""},
    {"hzl -d --stdout p.tx_", "expanded to stdout", 0, "", GzipSpelling::Expanded, ""},
    {"hzl -t p.tx_", "tested, nothing written", 0, "", GzipSpelling::Nothing, ""},
    {"hzl -tv p.tx_", "tested, a -v line", 0, "", GzipSpelling::Nothing, "p.tx_: OK"},
    {"hzl --test p.tx_", "tested, nothing written", 0, "", GzipSpelling::Nothing, ""},
    {"hzl -l p.tx_", "listed on stdout", 0, "", GzipSpelling::Listing, ""},
    {"hzl --list p.tx_", "listed on stdout", 0, "", GzipSpelling::Listing, ""},
    {"hzl -- test", "tes_ made, a warning", 2, "tes_", GzipSpelling::Nothing,
     "packed as tes_, which hzl expand cannot name"},
    {"hzl ./test", "tes_ made, a warning", 2, "tes_", GzipSpelling::Nothing,
     "packed as ./tes_, which hzl expand cannot name"},
    {"hzl test p.tx_", "the command test: tested", 0, "", GzipSpelling::Nothing, ""},
    {"hzl old.txt", "old.tx_ kept, not replaced", 2, "", GzipSpelling::Nothing,
     "hzl: old.tx_: already exists (use -f to replace it)"},
    {"hzl -f old.txt", "old.tx_ replaced", 0, "", GzipSpelling::Nothing, "", true},
    {"hzl --force old.txt", "old.tx_ replaced", 0, "", GzipSpelling::Nothing, "", true},
    {"hzl dir", "directory skipped", 2, "", GzipSpelling::Nothing,
     "hzl: dir: is a directory; skipped"},
    {"hzl -q dir", "directory skipped, no line", 2, "", GzipSpelling::Nothing, ""},
    {"hzl --quiet dir", "directory skipped, no line", 2, "", GzipSpelling::Nothing, ""},
    {"hzl -d a.txt", "unknown suffix, skipped", 2, "", GzipSpelling::Nothing,
     "hzl: a.txt: unknown suffix"},
    {"hzl missing", "no such file", 1, "", GzipSpelling::Nothing,
     "hzl: missing: No such file or directory"},
    {"hzl a.txt missing dir", "a.tx_ made, a failure", 1, "a.tx_", GzipSpelling::Nothing,
     "hzl: missing: No such file or directory"},
    {"hzl -x a.txt", "unknown option", 1, "", GzipSpelling::Nothing, "hzl: unknown option -x"},
};

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

TEST(Hzl, GzipsSpellingsDoWhatGzipsDoAndExitAsGzipsDo) {
  const Bytes a = SomeData(1), p = SomeData(2), t = SomeData(3), old = SomeData(4);
  Bytes packedA, packedP;  // at the default level
  {
    Scratch s;
    WriteFileBytes((s / "a").string(), a);
    WriteFileBytes((s / "p").string(), p);
    ASSERT_EQ(RunHzl(s.Path(), {"pack", "-o", "a.hzl", "a"}).exitCode, 0);
    ASSERT_EQ(RunHzl(s.Path(), {"pack", "-o", "p.hzl", "p"}).exitCode, 0);
    packedA = ReadFileBytes((s / "a.hzl").string());
    packedP = ReadFileBytes((s / "p.hzl").string());
  }
  for (const GzipSpelling& row : GzipSpellings) {
    SCOPED_TRACE(row.spelling);
    Scratch s;
    WriteFileBytes((s / "a.txt").string(), a);
    WriteFileBytes((s / "p.tx_").string(), packedP);
    WriteFileBytes((s / "test").string(), t);
    WriteFileBytes((s / "old.txt").string(), old);
    WriteFileBytes((s / "old.tx_").string(), Bytes{'o', 'l', 'd'});
    fs::create_directory(s / "dir");
    std::vector<std::string> args = SplitWords(row.spelling);
    ASSERT_EQ(args.front(), "hzl");
    args.erase(args.begin());
    const Result r = RunHzl(s.Path(), args);
    EXPECT_EQ(r.exitCode, row.status) << r.err;

    std::vector<std::string> names = SplitWords(row.made);
    for (const char* n : {"a.txt", "p.tx_", "test", "old.txt", "old.tx_", "dir"}) {
      names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& n : names) listing += (listing.empty() ? "" : " ") + n;
    EXPECT_EQ(s.Listing(), listing);
    // What was made holds its input: the expanded file itself, a packed one once expanded.
    for (const std::string& made : SplitWords(row.made)) {
      const Bytes& input = made == "p.txt" ? p : made == "tes_" ? t : a;
      const std::string bytes = made == "p.txt" ? testing_support::ReadFileText((s / made).string())
                                                : RunHzl(s.Path(), {"expand", "-c", made}).out;
      EXPECT_TRUE(Bytes(bytes.begin(), bytes.end()) == input) << made;
    }
    EXPECT_EQ(ReadFileBytes((s / "old.tx_").string()) != Bytes({'o', 'l', 'd'}), row.oldReplaced);
    EXPECT_TRUE(ReadFileBytes((s / "a.txt").string()) == a) << "the input is kept";
    switch (row.out) {
      case GzipSpelling::Nothing:
        EXPECT_EQ(r.out, "");
        break;
      case GzipSpelling::Packed:
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == packedA);
        break;
      case GzipSpelling::Expanded:
        EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == p);
        break;
      case GzipSpelling::Listing:
        EXPECT_NE(r.out.find(std::to_string(p.size()) + " "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("p.tx_\n"), std::string::npos) << r.out;
        break;
    }
    if (*row.err == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
  }
}

// The manual page's table of gzip's spellings is the one above, row for row.
TEST(Hzl, TheManualPageShowsTheTableOfGzipsSpellings) {
  const std::string manual = ReadFileText(HZL_MANUAL_PAGE);
  const std::size_t start = manual.find(".TS\nl l l.\nspelling\tresult\tstatus\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = manual.find(".TE\n", start);
  ASSERT_NE(end, std::string::npos);
  std::string table = manual.substr(start, end - start);
  table = table.substr(table.find("status\n") + 7);
  for (std::size_t at = table.find("\\-"); at != std::string::npos; at = table.find("\\-", at)) {
    table.replace(at, 2, "-");
  }
  std::string expected;
  for (const GzipSpelling& row : GzipSpellings) {
    expected +=
        std::string(row.spelling) + "\t" + row.result + "\t" + std::to_string(row.status) + "\n";
  }
  EXPECT_EQ(table, expected);
}

}  // namespace
