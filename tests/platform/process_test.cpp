// Shell open of a program, the error box on standard error, the title as command name, the own
// file name and the orderly exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "expand/hzl_format.h"
#include "platform/platform.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/file_events.h"
#include "tests/support/literal_stream.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileText;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits for the end of every program this process started: a program that ShellExecute starts
// is a child of the caller, in a session of its own. Whatever it was to write is written then.
void WaitForStartedPrograms() {
  for (;;) {
    if (::waitpid(-1, nullptr, 0) > 0) continue;
    if (errno != EINTR) return;  // ECHILD: none left
  }
}

// A program that reports how it was started into report.txt in its current folder.
const char* const kProbe =
    "#!/bin/sh\n"
    "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
    "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
    "printf '%s\\n' \"$(pwd)\" \"$in\" \"$out\" \"$err\" \"$session\" $$ $# >report.tmp\n"
    "mv report.tmp report.txt\n";

TEST(ShellExecute, StartsTheProgramDetachedInItsFolder) {
  const testing_support::TempFolder dir;
  const std::string program = dir / "bin/Setup.exe";
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "work");
  std::ofstream(program) << kProbe;
  fs::permissions(program, static_cast<fs::perms>(0644));

  const std::intptr_t result =
      platform::ShellExecute("open", program, "", dir / "work", platform::SwShow);
  EXPECT_GT(result, 32);
  WaitForStartedPrograms();
  ASSERT_TRUE(fs::exists(dir / "work/report.txt")) << "the program did not run";
  const std::vector<std::string> report = Lines(ReadFileText(dir / "work/report.txt"));
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], dir / "work") << "the given folder is its current one";
  EXPECT_EQ(report[1], "/dev/null");
  EXPECT_EQ(report[2], "/dev/null");
  EXPECT_EQ(report[3], "/dev/null");
  EXPECT_EQ(report[4], report[5]) << "a session of its own";
  EXPECT_EQ(report[6], "0") << "no parameters";
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
}

// Writes `bytes` through the platform layer, as a bundle row is written.
void WriteThroughPlatform(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const platform::FileHandle file =
      platform::CreateFile(name, platform::GenericRead | platform::GenericWrite, 0,
                           platform::CreateAlways, platform::FileAttributeNormal);
  ASSERT_GT(file, 0) << name;
  std::uint32_t done = 0;
  EXPECT_TRUE(
      platform::WriteFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done));
  EXPECT_EQ(done, bytes.size());
  EXPECT_TRUE(platform::CloseHandle(file));
}

// Between the expansion and the launch the work folder's path is swapped for a link to a folder
// with a planted Setup.exe: the program started is still the one the run expanded, in the folder
// that the run checked and wrote.
TEST(ShellExecute, StartsTheWorkFolderProgramThroughTheCheckedFolder) {
  const testing_support::TempFolder dir;
  const std::string work = dir / "Inst-Setup_Zandro";
  const std::string planted = dir / "planted";
  fs::create_directories(planted);
  std::ofstream(planted + "/Setup.exe") << "#!/bin/sh\ntouch '" << dir / "planted-ran"
                                        << "'\n";
  fs::permissions(planted + "/Setup.exe", static_cast<fs::perms>(0755));

  platform::UseWorkFolder(work);
  ASSERT_TRUE(platform::CreateDirectory(work));
  const std::string script = kProbe;
  WriteThroughPlatform(
      work + "/Setup.ex_",
      expand::MakeCompressedFile(
          static_cast<std::int32_t>(script.size()),
          testing_support::LiteralStream(std::vector<std::uint8_t>(script.begin(), script.end()))));
  expand::InFileName = work + "/Setup.ex_";
  expand::OutFileName = work + "/Setup.exe";
  ASSERT_EQ(expand::ExpandFile(), 1);

  fs::rename(work, dir / "moved");
  fs::create_directory_symlink(planted, work);
  EXPECT_GT(platform::ShellExecute("open", work + "/Setup.exe", "", work, platform::SwShow), 32);
  WaitForStartedPrograms();
  ASSERT_TRUE(fs::exists(dir / "moved/report.txt")) << "the expanded program did not run";
  EXPECT_EQ(Lines(ReadFileText(dir / "moved/report.txt")).at(0), dir / "moved")
      << "it runs in the folder the run wrote";
  EXPECT_FALSE(fs::exists(dir / "planted-ran")) << "the planted program ran";
  platform::UseWorkFolder("");
}

// A program that another opener holds exclusively, as an expansion holds the Setup.exe it writes,
// is started once that opener is done, whether it finished the file in place or put a new one
// under the name; the started program then holds its shared lock on the file it runs, which no
// exclusive opener gets while it runs. The opener finishes only once the launch has opened the
// file, and the program runs until the test has looked: it waits to read the FIFO `checked`.
TEST(ShellExecute, WaitsForAProgramBeingWrittenAndHoldsItsLock) {
  const char* const kFinal =
      "#!/bin/sh\necho final >report.tmp\nmv report.tmp report.txt\nread line <checked\n";
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "a new file under the name" : "finished in place");
    const testing_support::TempFolder dir;
    const std::string program = dir / "Setup.exe";
    const std::string checked = dir / "checked";
    ASSERT_EQ(::mkfifo(checked.c_str(), 0600), 0);
    std::ofstream(program) << "#!/bin/sh\necho partial >report.txt\n";
    const int writer = ::open(program.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    testing_support::OpenWatch opened(program);
    std::thread finish([&] {
      EXPECT_TRUE(opened.Wait()) << "the launch never opened the program";
      if (replaced) {
        fs::remove(program);
        std::ofstream(program) << kFinal;
      } else {
        const std::string text = kFinal;
        EXPECT_EQ(::ftruncate(writer, 0), 0);
        EXPECT_EQ(::pwrite(writer, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
      }
      ::close(writer);
    });
    const std::intptr_t result =
        platform::ShellExecute("open", program, "", dir.Path(), platform::SwShow);
    finish.join();
    EXPECT_GT(result, 32) << "not started once the writer was done";
    const bool reported = result > 32 && testing_support::WaitForPath(dir / "report.txt");
    const std::string report = reported ? ReadFileText(dir / "report.txt") : "";
    // Lets the program end once the test is done with it, on every way out of this case; only
    // the final program waits on the FIFO, and only it is waited for there.
    const struct Release {
      const std::string& fifo;
      bool waiting;
      ~Release() {
        const int fd = ::open(fifo.c_str(), O_WRONLY | (waiting ? 0 : O_NONBLOCK) | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        WaitForStartedPrograms();
      }
    } release{checked, report == "final\n"};
    ASSERT_TRUE(reported) << "the program did not run";
    EXPECT_EQ(report, "final\n");
    const int other = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the running program holds no lock on it";
    ::close(other);
  }
}

// The bit of `signal` in a signal mask of /proc/PID/status.
std::uint64_t Bit(int signal) {
  return std::uint64_t{1} << (signal - 1);
}

// The started program gets none of the starter's signal dispositions and none of its mask: every
// signal at its default and none blocked, whatever the starter ignored (SIGXFSZ, which the backend
// ignores for its own writes, and others), caught or blocked. Only the C library's own two
// signals (32 and 33), which no signal set can name, are left ignored by its posix_spawn, as in
// every program that it starts.
TEST(ShellExecute, StartedProgramHasEverySignalAtItsDefaultAndNoneBlocked) {
  const testing_support::TempFolder dir;
  const std::string program = dir / "Report.exe";
  fs::copy_file(SIGNAL_REPORT_EXE, program);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGUSR1, SIG_IGN);
    ::signal(SIGTERM, [](int) {});
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    sigaddset(&blocked, SIGINT);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    ::_exit(platform::ShellExecute("open", program, "", dir.Path(), platform::SwShow) > 32 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not started";
  ASSERT_TRUE(testing_support::WaitForPath(dir / "signals.txt"));
  std::uint64_t blocked = ~std::uint64_t{0}, ignored = ~std::uint64_t{0};
  for (const std::string& line : Lines(ReadFileText(dir / "signals.txt"))) {
    const std::uint64_t value = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    if (line.rfind("SigBlk:", 0) == 0) blocked = value;
    if (line.rfind("SigIgn:", 0) == 0) ignored = value;
  }
  const std::uint64_t libraryOwn = Bit(32) | Bit(33);
  EXPECT_EQ(blocked, 0u) << std::hex << "blocked: " << blocked;
  EXPECT_EQ(ignored & ~libraryOwn, 0u) << std::hex << "ignored: " << ignored;
}

TEST(ShellExecute, FailedStartsGive32OrLess) {
  const testing_support::TempFolder dir;
  std::ofstream(dir / "Bad.exe") << "no program at all\n";
  std::ofstream(dir / "Good.exe") << "#!/bin/sh\nexit 0\n";
  std::ofstream(dir / "ReadMe.txt") << "text\n";
  const struct {
    const char *name, *verb;
    std::string file, directory;
  } cases[] = {
      {"missing program", "open", dir / "Missing.exe", dir.Path()},
      {"exec of the child fails", "open", dir / "Bad.exe", dir.Path()},
      {"missing folder", "open", dir / "Good.exe", dir / "no-such-folder"},
      {"no association", "open", dir / "ReadMe.txt", dir.Path()},
      {"other verb", "print", dir / "Good.exe", dir.Path()},
  };
  for (const auto& c : cases) {
    EXPECT_LE(platform::ShellExecute(c.verb, c.file, "", c.directory, platform::SwShow), 32)
        << c.name;
  }
}

TEST(MessageBox, TitleThenTextOnStandardError) {
  const testing_support::TempFolder dir;
  const std::string captured = dir / "stderr.txt";
  const int saved = ::dup(2);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::close(file);
  platform::MessageBox("Zeile 1\nZeile 2", "Anwendungsfehler",
                       platform::MbOk | platform::MbIconStop | platform::MbTaskModal);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(ReadFileText(captured), "Anwendungsfehler\nZeile 1\nZeile 2\n");
}

// A process started with standard error closed: a file it opens never takes number 2, so the
// box meant for standard error does not land in the file.
TEST(MessageBox, ClosedStandardErrorReceivesNothing) {
  const testing_support::TempFolder dir;
  const std::string name = dir / "row.bin";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(2);
    const platform::FileHandle file =
        platform::CreateFile(name, platform::GenericRead | platform::GenericWrite, 0,
                             platform::CreateAlways, platform::FileAttributeNormal);
    platform::MessageBox("Text", "Anwendungsfehler", platform::MbOk);
    ::_exit(file > 2 && platform::CloseHandle(file) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the file took a standard number";
  EXPECT_EQ(ReadFileText(name), "");
}

TEST(Process, TitleModuleNameAndOrderlyExit) {
  const std::string before = ReadFileText("/proc/self/comm");
  platform::SetApplicationTitle("Setup_Zandro");
  EXPECT_EQ(ReadFileText("/proc/self/comm"), "Setup_Zandro\n");
  platform::SetApplicationTitle("Setup_Zandro_Longer_Title");
  EXPECT_EQ(ReadFileText("/proc/self/comm"), "Setup_Zandro_Lo\n") << "the first 15 characters";
  platform::SetApplicationTitle(before.substr(0, before.size() - 1));

  EXPECT_EQ(platform::GetModuleFileName(), fs::read_symlink("/proc/self/exe").string());

  const testing_support::TempFolder dir;
  static std::string marker;
  marker = dir / "exit-procedures-ran";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit([] { std::ofstream(marker) << "yes"; });
    platform::ExitProcess(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
