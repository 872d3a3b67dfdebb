// Resources of the own module, read from the rows the program's own file carries: found by name
// and type without regard to case, used where the file is mapped, and, run in a probe program,
// found without /proc, refused for lack of memory with the true error, and never taken from a
// file put in the program's place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/platform/mapping.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

const std::string Test1File = testing_support::TestDataDir() + "/vectors/text_de_cp1252.txt.hzl";
// The probe's second row (CMakeLists.txt).
const std::string Row2File = testing_support::TestDataDir() + "/vectors/random_64k.bin.hzl";

TEST(Resources, FoundInAnyCaseAndUsedInPlace) {
  const Bytes expected = testing_support::ReadFileBytes(Test1File);
  const platform::ResourceHandle upper = platform::FindResource("TEST1", "FILE");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(platform::FindResource("test1", "file"), upper);
  EXPECT_EQ(platform::FindResource("Test1", "File"), upper);
  ASSERT_EQ(platform::SizeofResource(upper), expected.size());

  const void* loaded = platform::LoadResource(upper);
  ASSERT_NE(loaded, nullptr);
  const void* data = platform::LockResource(loaded);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size()), 0);
  EXPECT_EQ(platform::LockResource(platform::LoadResource(upper)), data) << "never a copy";
  const testing_support::Mapping mapping = testing_support::MappingOf(data);
  EXPECT_EQ(mapping.file, platform::GetModuleFileName()) << "the executable's own file";
  EXPECT_EQ(mapping.permissions.substr(0, 2), "r-") << "mapped read-only";
}

TEST(Resources, NamesTypesAndEmptyOnes) {
  EXPECT_EQ(platform::FindResource("TEST", "FILE"), nullptr) << "no prefix match";
  EXPECT_EQ(platform::FindResource("TEST10", "FILE"), nullptr);
  EXPECT_EQ(platform::FindResource("TEST1", "DATA"), nullptr) << "the type must match";
  EXPECT_EQ(platform::FindResource("", "FILE"), nullptr);
  EXPECT_EQ(platform::LoadResource(nullptr), nullptr);
  EXPECT_EQ(platform::SizeofResource(nullptr), 0u);

  const platform::ResourceHandle empty = platform::FindResource("Nothing", "FILE");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(platform::SizeofResource(empty), 0u);
  EXPECT_NE(platform::LockResource(platform::LoadResource(empty)), nullptr);
  EXPECT_NE(platform::FindResource("nothing", "file"), platform::FindResource("TEST1", "FILE"));
}

TEST(Resources, TheModuleIsTheOwnFile) {
  const std::string name = platform::GetModuleFileName();
  EXPECT_EQ(name, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(name.front(), '/');
}

// ---- The probe, in a fresh process each time ----------------------------------------------------

struct ProbeRun {
  int exitCode = -1;
  std::string out;
};

// Runs the probe as `program` (a path to it) with `args`, standard input from `input`. With
// `hideProc`, the child first enters a mount namespace of its own and covers /proc with an empty
// tmpfs, so that the probe runs as on a system without /proc mounted.
ProbeRun RunProbe(const std::string& program, const std::vector<std::string>& args,
                  bool hideProc = false, const std::string& input = "") {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(in[0], 0);
    ::close(out[0]);
    ::close(out[1]);
    ::close(in[0]);
    ::close(in[1]);
    if (hideProc && (::unshare(CLONE_NEWNS) != 0 ||
                     ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
      _exit(120);
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(121);
  }
  ::close(out[1]);
  ::close(in[0]);
  if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ProbeRun run;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    run.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Whether this process may make a mount namespace (root, as in CI).
bool CanHideProc() {
  return ProbeRun{RunProbe("/bin/true", {}, true)}.exitCode == 0;
}

class Probe : public ::testing::Test {
 protected:
  testing_support::TempFolder dir_;
  const std::string probe_ = OWN_RESOURCES_PROBE;
};

TEST_F(Probe, FindsItsRowsAndItsName) {
  const ProbeRun run = RunProbe(probe_, {dir_.Path(), "Test1", "test2", "Test3"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "module " + fs::canonical(probe_).string() + "\nfound Test1 " +
                         std::to_string(fs::file_size(Test1File)) + "\nfound test2 " +
                         std::to_string(fs::file_size(Row2File)) + "\nmissing Test3\n");
  EXPECT_EQ(testing_support::ReadFileBytes(dir_ / "Test1"),
            testing_support::ReadFileBytes(Test1File));
  EXPECT_EQ(testing_support::ReadFileBytes(dir_ / "test2"),
            testing_support::ReadFileBytes(Row2File));
}

TEST_F(Probe, WithoutProcFindsItsRowsThroughTheNameItWasStartedUnder) {
  if (!CanHideProc()) GTEST_SKIP() << "no mount namespace for this user: run as root";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's leak check at exit needs /proc";
#endif
  // Started under a relative name, from another folder, through a link: the name comes out
  // whole, as the kernel's link would give it.
  fs::create_symlink(probe_, dir_ / "link");
  const std::string cwd = fs::current_path();
  fs::current_path(dir_.Path());
  const ProbeRun run = RunProbe("./link", {dir_.Path(), "Test1", "TEST2"}, true);
  fs::current_path(cwd);
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out, "module " + fs::canonical(probe_).string() + "\nfound Test1 " +
                         std::to_string(fs::file_size(Test1File)) + "\nfound TEST2 " +
                         std::to_string(fs::file_size(Row2File)) + "\n");
  EXPECT_EQ(testing_support::ReadFileBytes(dir_ / "TEST2"),
            testing_support::ReadFileBytes(Row2File));
}

TEST_F(Probe, WithoutProcAFilePutInItsPlaceIsNotRead) {
  if (!CanHideProc()) GTEST_SKIP() << "no mount namespace for this user: run as root";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's leak check at exit needs /proc";
#endif
  // While the probe waits, another program (a test program with rows of other sizes) takes
  // its name.
  const std::string copy = dir_ / "probe";
  fs::copy_file(probe_, copy);
  fs::permissions(copy, fs::perms::owner_all);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // The replacement happens between start and lookup: the probe reads its line after the
  // rename below, because the parent writes the line only then.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      _exit(120);
    }
    ::execl(copy.c_str(), copy.c_str(), "--wait", dir_.Path().c_str(), "Test1", nullptr);
    _exit(121);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The probe has started once its first line is out, however long that takes.
  std::string text;
  char c;
  while (text.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) text += c;
  ASSERT_FALSE(text.empty()) << "the probe ended before its first line";
  fs::copy_file(RESOURCES_TESTS, dir_ / "other");
  fs::rename(dir_ / "other", copy);
  ASSERT_EQ(::write(in[1], "\n", 1), 1);
  ::close(in[1]);
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("error EResNotFound Ressource Test1 nicht gefunden. Die Datei " + copy +
                      " ist nicht mehr das gestartete Programm\n"),
            std::string::npos)
      << text;
  EXPECT_FALSE(fs::exists(dir_ / "Test1")) << "nothing read from the other file";
}

// A program file that its user may run but not read (mode 0711), started by a user other than
// its owner: the rows cannot be read, and the box says so.
TEST_F(Probe, AFileThatCannotBeReadSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  const std::string copy = dir_ / "probe";
  fs::copy_file(probe_, copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(dir_.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_all);
  const ProbeRun run = RunProbe("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534",
                                                     "--clear-groups", copy, "/tmp", "Test1"});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("error EResNotFound Ressource Test1 nicht gefunden. Kann Programmdatei " +
                         copy + " nicht lesen\n"),
            std::string::npos)
      << run.out;
}

TEST_F(Probe, AMappingThatFailsForLackOfMemoryIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space: no limit fits it";
#endif
  const ProbeRun run = RunProbe(probe_, {"--limit-mapping", dir_.Path(), "Test1"});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_EQ(run.out, "module " + fs::canonical(probe_).string() +
                         "\nerror EOutOfMemory Zu wenig Arbeitsspeicher\n");
}

}  // namespace
