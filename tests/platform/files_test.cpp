// The POSIX file calls against real files: share mode 0, read-only files for root too, handles
// that are never 0, complete writes, deletion of plain files only, and the fault seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using testing_support::Bytes;
using testing_support::OpenForReading;
using testing_support::OpenForWriting;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The term i / 251 keeps the bytes from repeating every 256, as i * 7 alone would: byte 0 is 0,
// byte 256 is 1 and byte 4096 is 16. A block written twice or at the wrong place therefore changes
// the comparison, even when its size is a multiple of 256.
Bytes Pattern(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

// The base class compares the number of open files before and after each test, so a test has to
// close whatever it opened. TearDown runs before dir_ is destroyed.
class Files : public testing_support::FaultSeamTest {
 protected:
  testing_support::TempFolder dir_;
};

TEST_F(Files, CreateAlwaysCreatesOrEmptiesAndOpenExistingNeedsTheFile) {
  const std::string name = dir_ / "a.bin";
  EXPECT_LT(OpenForReading(name), 0) << "no such file";
  EXPECT_FALSE(fs::exists(name));

  // The old content is longer than the 300 bytes written later, so a file that was not emptied
  // would show old bytes behind the new ones.
  WriteFileBytes(name, Pattern(5000));
  const platform::FileHandle file = OpenForWriting(name);
  ASSERT_GT(file, 0);
  EXPECT_EQ(fs::file_size(name), 0u) << "an existing file is emptied";
  const Bytes data = Pattern(300);
  std::uint32_t done = 0;
  EXPECT_TRUE(platform::WriteFile(file, data.data(), 300, done));
  EXPECT_EQ(done, 300u);
  EXPECT_TRUE(platform::FlushFileBuffers(file));
  EXPECT_TRUE(platform::CloseHandle(file));
  EXPECT_EQ(ReadFileBytes(name), data);

  // Reads give what was asked for until the end, then 0.
  const platform::FileHandle in = OpenForReading(name);
  ASSERT_GT(in, 0);
  Bytes got(400);
  EXPECT_TRUE(platform::ReadFile(in, got.data(), 100, done));
  EXPECT_EQ(done, 100u);
  EXPECT_TRUE(platform::ReadFile(in, got.data() + 100, 400, done));
  EXPECT_EQ(done, 200u);
  // The end of the file is a success with a count of 0, not a failure; a reading loop has to stop
  // on the count.
  EXPECT_TRUE(platform::ReadFile(in, got.data(), 400, done));
  EXPECT_EQ(done, 0u);
  // Starts at 1 to show that a failed write sets the count to 0 and does not leave the old value.
  std::uint32_t written = 1;
  EXPECT_FALSE(platform::WriteFile(in, data.data(), 1, written)) << "opened for reading only";
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(platform::CloseHandle(in));
  EXPECT_FALSE(platform::CloseHandle(in)) << "closed twice";
}

TEST_F(Files, ShareModeZeroRefusesEveryOtherOpenAndNeverTruncates) {
  const std::string name = dir_ / "held.bin";
  const Bytes data = Pattern(1000);
  WriteFileBytes(name, data);
  const platform::FileHandle held = OpenForReading(name);
  ASSERT_GT(held, 0);

  // In this process.
  EXPECT_LT(OpenForWriting(name), 0);
  // Two readers exclude each other as well, so the hold cannot be a lock that readers share.
  EXPECT_LT(OpenForReading(name), 0);
  // CreateAlways may empty the file only after it has gained the hold. Truncating as part of the
  // open would destroy the content before the refusal.
  EXPECT_EQ(ReadFileBytes(name), data) << "the refused create must not truncate";

  // In another process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the destructors nor the exit procedures it
  // inherited, and dir_ stays the parent's to clean up. Status 0 means that the open was refused.
  if (child == 0) _exit(OpenForWriting(name) < 0 ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process got the file";
  EXPECT_EQ(ReadFileBytes(name), data);

  // The child has been waited for, so no inherited copy of the descriptor outlives this close and
  // keeps the file held.
  EXPECT_TRUE(platform::CloseHandle(held));
  const platform::FileHandle again = OpenForWriting(name);
  EXPECT_GT(again, 0) << "free again once closed";
  platform::CloseHandle(again);
}

TEST_F(Files, ReadOnlyFileStopsEveryWriterRootIncluded) {
  const std::string name = dir_ / "readonly.txt";
  const Bytes data = {'k', 'e', 'e', 'p'};
  WriteFileBytes(name, data);
  // Mode 0444 alone does not stop root, for whom the system's open ignores these bits. The calls
  // below can fail for root only if the backend looks at the mode itself.
  fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  EXPECT_LT(OpenForWriting(name), 0);
  // OpenExisting empties nothing, so this refusal is due to the write access alone.
  EXPECT_LT(platform::CreateFile(name, platform::GenericWrite, 0, platform::OpenExisting,
                                 platform::FileAttributeNormal),
            0);
  // POSIX decides a deletion by the rights on the folder, not on the file, so this refusal too
  // needs a check of the file's mode.
  EXPECT_FALSE(platform::DeleteFile(name)) << "a read-only file is not deleted";
  EXPECT_EQ(ReadFileBytes(name), data);
  EXPECT_EQ(platform::GetFileAttributes(name), platform::FileAttributeReadOnly);

  const platform::FileHandle in = OpenForReading(name);
  EXPECT_GT(in, 0) << "reading stays possible";
  platform::CloseHandle(in);
}

TEST_F(Files, HandleIsNeverZeroWithStandardInputClosed) {
  // With 0 closed, it is the lowest free number and the next open in this process gets it. The
  // copy allows standard input to be put back.
  const int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  const platform::FileHandle file = OpenForWriting(dir_ / "x.bin");
  // Asked before standard input is restored, because dup2 fills number 0 again. F_GETFD gives -1
  // for a number that is not open.
  const int stillFree = ::fcntl(0, F_GETFD);
  ::dup2(savedInput, 0);
  ::close(savedInput);
  EXPECT_GT(file, 0);
  EXPECT_EQ(stillFree, -1) << "descriptor 0 must not stay taken";
  std::uint32_t done = 0;
  // The handle has to work as well as be above 0: these three bytes must reach the file.
  EXPECT_TRUE(platform::WriteFile(file, "abc", 3, done));
  EXPECT_TRUE(platform::CloseHandle(file));
  EXPECT_EQ(fs::file_size(dir_ / "x.bin"), 3u);
}

TEST_F(Files, OnlyRegularFilesAreOpenedOrDeleted) {
  const std::string folder = dir_ / "folder";
  fs::create_directory(folder);
  const std::string fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string target = dir_ / "target.txt";
  WriteFileBytes(target, {'t'});
  const std::string link = dir_ / "link";
  fs::create_symlink(target, link);

  EXPECT_LT(OpenForWriting(folder), 0);
  // A plain open of a FIFO for reading waits until a writer comes. As none ever does here, a
  // backend that waited would hang the test instead of failing it.
  EXPECT_LT(OpenForReading(fifo), 0) << "a FIFO is refused, and at once";
  EXPECT_LT(OpenForWriting(fifo), 0);
  EXPECT_FALSE(platform::DeleteFile(folder));
  EXPECT_FALSE(platform::DeleteFile(fifo));
  // The target is a regular file, so a check that followed the link would allow this. The link
  // itself has to be examined.
  EXPECT_FALSE(platform::DeleteFile(link));
  EXPECT_FALSE(platform::DeleteFile(dir_ / "missing"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(fifo));
  EXPECT_TRUE(fs::is_symlink(link));

  EXPECT_TRUE(platform::DeleteFile(target));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(Files, PartialWritesAreContinuedUntilTheyFail) {
  // A file size limit turns a large write into a partial one and the next into EFBIG. The
  // backend's start-up has set SIGXFSZ aside, as it does in every program that links it.
  ASSERT_EQ(::signal(SIGXFSZ, SIG_IGN), SIG_IGN);
  const std::string name = dir_ / "limited.bin";
  const platform::FileHandle file = OpenForWriting(name);
  ASSERT_GT(file, 0);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limit = saved;
  // Only the soft limit is lowered. Raising it again up to the unchanged hard limit needs no
  // privilege.
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const Bytes data = Pattern(10000);
  std::uint32_t done = 0;
  // The first system write moves 4096 of the 10000 bytes, and the attempt at the other 5904 fails.
  // WriteFile then returns false but still reports the 4096. The limit is lifted before the
  // checks, so it cannot cut their own output.
  const bool ok = platform::WriteFile(file, data.data(), 10000, done);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(done, 4096u) << "the partial write is counted";
  platform::CloseHandle(file);

  // Without the limit the same write goes through whole.
  const platform::FileHandle whole = OpenForWriting(name);
  EXPECT_TRUE(platform::WriteFile(whole, data.data(), 10000, done));
  EXPECT_EQ(done, 10000u);
  platform::CloseHandle(whole);
  EXPECT_EQ(ReadFileBytes(name), data);
}

TEST_F(Files, FaultSeamFailsTheNthCallAndCounts) {
  const std::string name = dir_ / "seam.bin";
  // The number picks the call that fails: the first CreateFile goes through, the second does not.
  // Calls counts the failed one too, which gives 2 below.
  platform::faults::Inject(Call::CreateFile, 2);
  const platform::FileHandle first = OpenForWriting(name);
  ASSERT_GT(first, 0);
  EXPECT_EQ(platform::faults::OpenFiles(), openAtStart_ + 1);
  EXPECT_LT(OpenForWriting(dir_ / "other.bin"), 0) << "the second CreateFile fails";
  // The injected failure strikes before the system is asked, so no empty file is left behind.
  EXPECT_FALSE(fs::exists(dir_ / "other.bin"));
  EXPECT_EQ(platform::faults::Calls(Call::CreateFile), 2);

  // A short write moves exactly the injected count; a failing one reports failure.
  const Bytes data = Pattern(100);
  std::uint32_t done = 0;
  // Two faults wait at once on the same call. Write 1 moves 30 bytes and succeeds, write 2 moves
  // none and fails, and write 3 continues at byte 30 with the remaining 70, so the file ends up
  // equal to data.
  platform::faults::Inject(Call::WriteFile, 1, 30);
  platform::faults::Inject(Call::WriteFile, 2);
  EXPECT_TRUE(platform::WriteFile(first, data.data(), 100, done));
  EXPECT_EQ(done, 30u);
  EXPECT_FALSE(platform::WriteFile(first, data.data(), 100, done));
  EXPECT_EQ(done, 0u);
  EXPECT_TRUE(platform::WriteFile(first, data.data() + 30, 70, done)) << "faults strike once";
  EXPECT_EQ(platform::faults::Calls(Call::WriteFile), 3);
  platform::faults::Inject(Call::FlushFileBuffers, 1);
  EXPECT_FALSE(platform::FlushFileBuffers(first));
  platform::faults::Inject(Call::CloseHandle, 1);
  EXPECT_FALSE(platform::CloseHandle(first));
  EXPECT_EQ(platform::faults::OpenFiles(), openAtStart_)
      << "a failing close still releases the file";
  EXPECT_EQ(ReadFileBytes(name), data);

  const platform::FileHandle in = OpenForReading(name);
  platform::faults::Inject(Call::ReadFile, 1, 10);
  // The second read fails although 90 bytes are left, so the failure is not the end of the file.
  platform::faults::Inject(Call::ReadFile, 2);
  Bytes got(100);
  EXPECT_TRUE(platform::ReadFile(in, got.data(), 100, done));
  EXPECT_EQ(done, 10u);
  EXPECT_FALSE(platform::ReadFile(in, got.data(), 100, done));
  platform::CloseHandle(in);

  platform::faults::Inject(Call::DeleteFile, 1);
  EXPECT_FALSE(platform::DeleteFile(name));
  EXPECT_TRUE(fs::exists(name));
  platform::faults::Reset();
  EXPECT_EQ(platform::faults::Calls(Call::CreateFile), 0);
  EXPECT_TRUE(platform::DeleteFile(name)) << "Reset removes pending faults";
}

// A signal that a handler of the program's own takes does not end the process, so it is left to
// that handler while an output waits for its end: the handler runs, the output stays, and the
// handler is still there afterwards. (The signals at their default disposition are seen by the
// whole runs that a signal ends.)
int ownHandlerCalls = 0;

TEST(Interruption, SignalWithAHandlerOfItsOwnIsLeftToIt) {
  const testing_support::TempFolder dir;
  const std::string name = dir / "Setup.exe";
  // The handler is installed in a child, so the test program's own signal handling stays as it
  // was. Exit status 2, 3 or 4 tells which step failed: installing the handler, opening the
  // output, or the final check.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct sigaction own {};
    own.sa_handler = [](int) { ++ownHandlerCalls; };
    sigemptyset(&own.sa_mask);
    if (::sigaction(SIGALRM, &own, nullptr) != 0) ::_exit(2);
    const platform::FileHandle file = OpenForWriting(name);
    if (file <= 0) ::_exit(3);
    // Called after the handler is in place, so the backend meets a disposition that is not the
    // default. The raise that follows returns only after the handler has run, so the counter can
    // be read without waiting.
    platform::DeleteOnInterruption(file, name);
    ::raise(SIGALRM);
    // Ends the watch while the file is still open; only then is the disposition compared with the
    // one installed above.
    platform::KeepOnInterruption();
    platform::CloseHandle(file);
    struct sigaction after {};
    ::sigaction(SIGALRM, nullptr, &after);
    ::_exit(ownHandlerCalls == 1 && after.sa_handler == own.sa_handler ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::exists(name)) << "the output was deleted";
}

// The ending signals that a CreateAlways holds, from before it empties or creates the file until
// the next call of the file layer, are let go by every such call and by a CreateAlways that
// fails, so that none stays blocked for the rest of the run or for a program it starts.
bool TermBlocked() {
  sigset_t mask;
  sigemptyset(&mask);
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, SIGTERM) == 1;
}

TEST(Interruption, TheSignalsHeldByACreateAreLetGoByTheNextCall) {
  const testing_support::TempFolder dir;
  const std::string name = dir / "Setup.exe";
  const std::string readOnly = dir / "readonly.txt";
  WriteFileBytes(readOnly, {'r'});
  fs::permissions(readOnly, fs::perms::owner_read);
  ASSERT_FALSE(TermBlocked());
  const struct {
    const char* name;
    std::function<void(platform::FileHandle)> next;
  } calls[] = {
      {"DeleteOnInterruption",
       [&](platform::FileHandle f) { platform::DeleteOnInterruption(f, name); }},
      {"KeepOnInterruption", [](platform::FileHandle) { platform::KeepOnInterruption(); }},
      {"WriteFile",
       [](platform::FileHandle f) {
         std::uint32_t done = 0;
         platform::WriteFile(f, "x", 1, done);
       }},
      {"ReadFile",
       [](platform::FileHandle f) {
         char byte;
         std::uint32_t done = 0;
         platform::ReadFile(f, &byte, 1, done);
       }},
      {"FlushFileBuffers", [](platform::FileHandle f) { platform::FlushFileBuffers(f); }},
      {"CloseHandle", [](platform::FileHandle f) { platform::CloseHandle(f); }},
      {"DeleteFile", [&](platform::FileHandle) { platform::DeleteFile(dir / "none"); }},
      {"CreateFile of another, to read",
       [&](platform::FileHandle) { platform::CloseHandle(OpenForReading(readOnly)); }},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    const platform::FileHandle file = OpenForWriting(name);
    ASSERT_GT(file, 0);
    EXPECT_TRUE(TermBlocked()) << "not held after the create";
    call.next(file);
    EXPECT_FALSE(TermBlocked()) << "still held after the next call";
    platform::KeepOnInterruption();
    platform::CloseHandle(file);  // refused when the case closed it already
  }
  EXPECT_LT(OpenForWriting(readOnly), 0);
  EXPECT_FALSE(TermBlocked()) << "held after a failed create";
  platform::CloseHandle(OpenForReading(readOnly));
  EXPECT_FALSE(TermBlocked()) << "held by an open for reading";
}

}  // namespace
