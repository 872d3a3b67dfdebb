// The hzl tool as a user runs it: exit status, the one-line messages, the output names, and that a
// failed run leaves no output behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/sha256.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::ReadFileText;
using testing_support::WriteFileBytes;

struct Result {
  int status;
  std::string out;
  std::string err;
};

class Hzl : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("hzl_test_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs hzl with `args` (already quoted for the shell) in the work folder.
  Result Run(const std::string& args) {
    const std::string command = "cd '" + Work().string() + "' && '" HZL_PATH "' " + args + " >'" +
                                (dir_ / "out").string() + "' 2>'" + (dir_ / "err").string() + "'";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileText((dir_ / "out").string()),
            ReadFileText((dir_ / "err").string())};
  }

  fs::path Work() const { return dir_ / "work"; }
  fs::path At(const std::string& name) const { return Work() / name; }
  // The names in the work folder, to show that nothing (no temporary file either) was left.
  std::string Listing() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(Work()))
      names += e.path().filename().string() + " ";
    return names;
  }

  static void ExpectOneLineError(const Result& r, const std::string& mentions) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.rfind("hzl: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(mentions), std::string::npos) << r.err;
  }

  fs::path dir_;
};

// Text-like data that packs well.
Bytes SomeData() {
  Bytes data;
  for (int i = 0; data.size() < 50000; ++i) {
    const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the sample\r\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  return data;
}

TEST_F(Hzl, PackNamesTheOutputAfterTheInputAndExpandGivesItBack) {
  const Bytes data = SomeData();
  WriteFileBytes(At("Setup.exe").string(), data);
  Result r = Run("pack Setup.exe");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  ASSERT_TRUE(fs::exists(At("Setup.ex_")));
  EXPECT_LT(fs::file_size(At("Setup.ex_")), data.size());

  r = Run("expand Setup.ex_ Copy.exe");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(At("Copy.exe").string()) == data);
  EXPECT_EQ(Listing().size(), std::string("Setup.exe Setup.ex_ Copy.exe ").size()) << Listing();
}

TEST_F(Hzl, EveryLevelAndAnExplicitOutputRoundTrip) {
  const Bytes data = SomeData();
  WriteFileBytes(At("in.bin").string(), data);
  for (int level = 1; level <= 9; ++level) {
    const std::string packed = "l" + std::to_string(level) + ".hzl";
    ASSERT_EQ(Run("pack -" + std::to_string(level) + " in.bin " + packed).status, 0) << level;
    ASSERT_EQ(Run("expand " + packed + " out.bin -f").status, 0) << level;
    EXPECT_TRUE(ReadFileBytes(At("out.bin").string()) == data) << level;
  }
}

TEST_F(Hzl, VerboseReportsSizesAndQuietPrintsNothing) {
  WriteFileBytes(At("a.txt").string(), Bytes(1000, 'x'));
  Result r = Run("pack -v a.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string packedSize = std::to_string(fs::file_size(At("a.tx_")));
  EXPECT_NE(r.err.find("1000"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(packedSize), std::string::npos) << r.err;
  EXPECT_NE(r.err.find('%'), std::string::npos) << r.err;

  r = Run("pack -q -v -f a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
}

TEST_F(Hzl, ExistingOutputIsReplacedOnlyWithForce) {
  WriteFileBytes(At("a.txt").string(), Bytes(3000, 'y'));
  WriteFileBytes(At("a.tx_").string(), Bytes{'o', 'l', 'd'});
  ExpectOneLineError(Run("pack a.txt"), "a.tx_");
  EXPECT_EQ(ReadFileText(At("a.tx_").string()), "old");

  ASSERT_EQ(Run("pack -f a.txt").status, 0);
  EXPECT_NE(ReadFileText(At("a.tx_").string()), "old");

  WriteFileBytes(At("b.txt").string(), Bytes{'o', 'l', 'd'});
  ExpectOneLineError(Run("expand a.tx_ b.txt"), "b.txt");
  EXPECT_EQ(ReadFileText(At("b.txt").string()), "old");
  ASSERT_EQ(Run("expand -f a.tx_ b.txt").status, 0);
  EXPECT_TRUE(ReadFileBytes(At("b.txt").string()) == Bytes(3000, 'y'));
}

TEST_F(Hzl, NeverOverwritesTheInput) {
  WriteFileBytes(At("same").string(), Bytes{'k', 'e', 'e', 'p'});
  ExpectOneLineError(Run("pack -f same same"), "same");
  ExpectOneLineError(Run("pack -f same ./same"), "same");
  EXPECT_EQ(ReadFileText(At("same").string()), "keep");
  // A name ending in '_' has no default output.
  WriteFileBytes(At("x.ex_").string(), Bytes{'k'});
  ExpectOneLineError(Run("pack x.ex_"), "x.ex_");
  EXPECT_EQ(Listing().size(), std::string("same x.ex_ ").size()) << Listing();
}

TEST_F(Hzl, FailuresNameTheFileAndLeaveNoOutput) {
  struct Case {
    const char* what;
    std::string args;
    std::string mentions;
  };
  WriteFileBytes(At("plain.txt").string(), Bytes(100, 'p'));
  WriteFileBytes(At("short.hzl").string(), Bytes{'!', 'H', 'Z', 'L', 5, 0});
  const Case cases[] = {
      {"missing input", "pack missing.bin out.hzl", "missing.bin"},
      {"folder as input", "pack . out.hzl", "."},
      {"missing compressed file", "expand missing.hzl out.bin", "missing.hzl"},
      {"not a compressed file", "expand plain.txt out.bin", "plain.txt"},
      {"header cut short", "expand short.hzl out.bin", "short.hzl"},
      {"output in a missing folder", "pack plain.txt nowhere/out.hzl", "nowhere/out.hzl"},
      {"unknown option", "pack -x plain.txt", "-x"},
      {"no file name", "expand plain.txt", "expand"},
      {"unknown command", "squeeze plain.txt", "squeeze"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectOneLineError(Run(c.args), c.mentions);
    EXPECT_EQ(Listing().size(), std::string("plain.txt short.hzl ").size()) << Listing();
  }
}

TEST_F(Hzl, RefusesAnInputTooLargeForTheFormat) {
  // A sparse file of 2^31 bytes takes no room and is one byte over the limit.
  std::ofstream(At("huge.bin")).close();
  fs::resize_file(At("huge.bin"), std::uintmax_t{1} << 31);
  const Result r = Run("pack huge.bin huge.hzl");
  ExpectOneLineError(r, "huge.bin");
  EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(At("huge.hzl")));
}

TEST_F(Hzl, ExpandsReferenceFilesAndShortStreamsToTheStatedLength) {
  const std::string vectors = testing_support::TestDataDir() + "/vectors/";
  fs::copy_file(vectors + "text_de_cp1252.txt.hzl", At("de.hzl"));
  ASSERT_EQ(Run("expand de.hzl de.txt").status, 0);
  EXPECT_EQ(testing_support::Sha256Hex(ReadFileBytes(At("de.txt").string())),
            "f16d1151bc49487b88c34ec3d9fb4c20cf0852a36085ba41f34df16cb3b85cd0");

  // Cut inside the stream: nothing detects it, and the stated length comes out all the same, or
  // up to 59 bytes more when the zero bits behind the cut end the decoding on a match.
  Bytes file = ReadFileBytes(vectors + "text_licenses.txt.hzl");
  file.resize(file.size() / 2);
  WriteFileBytes(At("cut.hzl").string(), file);
  ASSERT_EQ(Run("expand cut.hzl cut.txt").status, 0);
  EXPECT_GE(fs::file_size(At("cut.txt")), 303076u);
  EXPECT_LE(fs::file_size(At("cut.txt")), 303076u + 59);
  fs::copy_file(vectors + "text_licenses.txt.hzl", At("whole.hzl"));
  ASSERT_EQ(Run("expand whole.hzl whole.txt").status, 0);
  const Bytes cut = ReadFileBytes(At("cut.txt").string());
  const Bytes whole = ReadFileBytes(At("whole.txt").string());
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 100000, cut.begin()))
      << "the bytes before the cut come out as they were";

  // A negative stated length gives an empty file.
  WriteFileBytes(At("neg.hzl").string(), Bytes{'!', 'H', 'Z', 'L', 0, 0, 0, 0x80, 1, 2, 3});
  ASSERT_EQ(Run("expand neg.hzl neg.bin").status, 0);
  EXPECT_EQ(fs::file_size(At("neg.bin")), 0u);
}

TEST_F(Hzl, HelpAndVersion) {
  Result r = Run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("hzl pack [-1 ... -9] [-f] [-q] [-v] INPUT [OUTPUT]"), std::string::npos);
  EXPECT_NE(r.out.find("hzl expand [-f] INPUT OUTPUT"), std::string::npos);
  for (const char* flag : {"-V", "--version"}) {
    r = Run(flag);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("hzl " HZL_VERSION "\n", 0), 0u) << r.out;
  }
  ExpectOneLineError(Run(""), "hzl --help");
}

}  // namespace
