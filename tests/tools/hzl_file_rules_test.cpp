// The rules hzl keeps with every file it touches, run for real: each kind of existing OUTPUT with
// and without -f, each failure, a real file-size limit and each signal that ends a run, for pack
// and expand alike. After every run the whole folder is compared with what it held before, byte
// for byte, so that a harmed OUTPUT or a temporary file left behind shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_events.h"
#include "tests/support/test_files.h"
#include "tests/tools/hzl_run.h"

namespace {

using hzl_testing::Child;
using hzl_testing::Result;
using hzl_testing::RunHzl;
using hzl_testing::RunOptions;
using hzl_testing::Scratch;
using hzl_testing::fs::path;
using testing_support::Bytes;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

// Everything in a folder, one entry per name: the kind, and the bytes of a file, the target of
// a link, the names in a folder.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const Scratch& s) {
  Snapshot snap;
  for (const auto& e : fs::directory_iterator(s.Path())) {
    const std::string name = e.path().filename().string();
    const fs::file_status st = fs::symlink_status(e.path());
    std::string& d = snap[name];
    if (fs::is_symlink(st)) {
      d = "link to " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(st)) {
      const Bytes b = ReadFileBytes(e.path().string());
      d = "file " + std::string(b.begin(), b.end());
    } else if (fs::is_directory(st)) {
      d = "folder";
      for (const auto& inner : fs::directory_iterator(e.path())) {
        d += " " + inner.path().filename().string();
      }
    } else if (fs::is_fifo(st)) {
      d = "fifo";
    } else if (fs::is_socket(st)) {
      d = "socket";
    } else if (fs::is_character_file(st)) {
      d = "character device";
    } else {
      d = "other";
    }
  }
  return snap;
}

std::string FileEntry(const Bytes& b) {
  return "file " + std::string(b.begin(), b.end());
}

// Incompressible bytes: the packed file is as large as the input.
Bytes Noise(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 2463534242u;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<std::uint8_t>(x);
  }
  return b;
}

Bytes Text() {
  Bytes b;
  for (int i = 0; b.size() < 20000; ++i) {
    const std::string line = "row " + std::to_string(i * 7919 % 1000) + " of the table\n";
    b.insert(b.end(), line.begin(), line.end());
  }
  return b;
}

// The inputs of both commands: data.bin, and data.hzl, which is data.bin packed by hzl.
class FileRules : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = Text();
    WriteFileBytes((s_ / "data.bin").string(), data_);
    const Result r =
        RunHzl(s_.Path(), {"pack", "-c", "data.bin"}, hzl_testing::OutputTo("data.hzl"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    packed_ = ReadFileBytes((s_ / "data.hzl").string());
    ASSERT_GT(packed_.size(), 8u);
  }

  Scratch s_;
  Bytes data_;
  Bytes packed_;
};

void MakeSocket(const path& at) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(at.string().size(), sizeof address.sun_path);
  ::strcpy(address.sun_path, at.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST_F(FileRules, EachKindOfExistingOutputWithAndWithoutForce) {
  struct Existing {
    const char* what;
    std::function<void(const Scratch&, const std::string& input)> make;
    std::string output;        // the OUTPUT name; empty: the input's own name, as ./INPUT
    const char* withoutForce;  // the reason it is refused without -f, or nullptr: written
    const char* withForce;     // the reason it is refused with -f, or nullptr: replaced
  };
  const char* const exists = "already exists (use -f to replace it)";
  const char* const notRegular = "is not a regular file";
  const char* const isInput = "is the input file; it is never overwritten";
  const Existing rows[] = {
      {"no file", [](const Scratch&, const std::string&) {}, "out", nullptr, nullptr},
      {"a regular file",
       [](const Scratch& s, const std::string&) { WriteFileBytes((s / "out").string(), {'o'}); },
       "out", exists, nullptr},
      {"a symbolic link to a file (the target stays)",
       [](const Scratch& s, const std::string&) {
         WriteFileBytes((s / "target").string(), {'t'});
         fs::create_symlink("target", s / "out");
       },
       "out", exists, nullptr},
      {"a dangling symbolic link (nothing is made where it points)",
       [](const Scratch& s, const std::string&) { fs::create_symlink("nowhere", s / "out"); },
       "out", exists, nullptr},
      {"a hard link (the other name keeps its content)",
       [](const Scratch& s, const std::string&) {
         WriteFileBytes((s / "other").string(), {'h'});
         fs::create_hard_link(s / "other", s / "out");
       },
       "out", exists, nullptr},
      {"a FIFO",
       [](const Scratch& s, const std::string&) {
         ASSERT_EQ(::mkfifo((s / "out").c_str(), 0644), 0);
       },
       "out", notRegular, notRegular},
      {"a socket", [](const Scratch& s, const std::string&) { MakeSocket(s / "out"); }, "out",
       notRegular, notRegular},
      {"a character device (the null device's numbers)",
       [](const Scratch& s, const std::string&) {
         ASSERT_EQ(::mknod((s / "out").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
             << "making a device node needs root, as CI runs";
       },
       "out", notRegular, notRegular},
      {"a folder",
       [](const Scratch& s, const std::string&) {
         fs::create_directory(s / "out");
         WriteFileBytes((s / "out" / "inside").string(), {'i'});
       },
       "out", "is a directory", "is a directory"},
      {"the input, under its own name", [](const Scratch&, const std::string&) {}, "", isInput,
       isInput},
      {"the input, through a hard link",
       [](const Scratch& s, const std::string& input) {
         fs::create_hard_link(s / input, s / "out");
       },
       "out", isInput, isInput},
      {"a symbolic link to the input (the link is replaced, the input stays)",
       [](const Scratch& s, const std::string& input) { fs::create_symlink(input, s / "out"); },
       "out", exists, nullptr},
  };
  for (const bool pack : {true, false}) {
    const std::string command = pack ? "pack" : "expand";
    const std::string input = pack ? "data.bin" : "data.hzl";
    const Bytes& expected = pack ? packed_ : data_;
    for (const bool force : {false, true}) {
      for (const Existing& row : rows) {
        SCOPED_TRACE(command + (force ? " -f" : "") + " onto " + row.what);
        Scratch s;
        WriteFileBytes((s / "data.bin").string(), data_);
        WriteFileBytes((s / "data.hzl").string(), packed_);
        row.make(s, input);
        const std::string output = row.output.empty() ? "./" + input : row.output;
        const Snapshot before = Take(s);

        std::vector<std::string> args{command};
        if (force) args.push_back("-f");
        args.insert(args.end(), {"-o", output, input});
        const Result r = RunHzl(s.Path(), args);
        const char* reason = force ? row.withForce : row.withoutForce;
        if (reason) {
          // An output that exists and is not replaced is gzip's warning, the others failures.
          EXPECT_EQ(r.exitCode, reason == exists ? 2 : 1);
          EXPECT_EQ(r.err, "hzl: " + output + ": " + reason + "\n");
          EXPECT_EQ(Take(s), before) << "a refused OUTPUT is left exactly as it was";
        } else {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          EXPECT_EQ(r.err, "");
          Snapshot after = before;
          after[output] = FileEntry(expected);
          EXPECT_EQ(Take(s), after) << "only OUTPUT changes, into a regular file";
        }
      }
    }
  }
}

TEST_F(FileRules, FailuresAndLimitsLeaveTheOldOutputAndNoTemporary) {
  struct Failure {
    const char* what;
    std::vector<std::string> args;  // all with -f -o out, onto an existing out
    long fileSizeLimit;
    std::string err;
  };
  WriteFileBytes((s_ / "plain.txt").string(), Bytes(100, 'p'));
  WriteFileBytes((s_ / "short.hzl").string(), Bytes{'!', 'H', 'Z', 'L', 5, 0});
  WriteFileBytes((s_ / "noise.bin").string(), Noise(200000));
  fs::copy_file(testing_support::TestDataDir() + "/vectors/zeros_1m.bin.hzl", s_ / "zeros.hzl");
  Bytes cut = packed_;
  cut.resize(cut.size() / 2);
  WriteFileBytes((s_ / "cut.hzl").string(), cut);
  fs::create_directory(s_ / "folder");
  ASSERT_EQ(::mkfifo((s_ / "fifo").c_str(), 0644), 0);
  const Failure rows[] = {
      {"not a compressed file", {"expand", "plain.txt"}, -1, "hzl: plain.txt: not in hzl format\n"},
      {"a header cut short",
       {"expand", "short.hzl"},
       -1,
       "hzl: short.hzl: damaged: the header is cut short\n"},
      {"a stream cut short",
       {"expand", "cut.hzl"},
       -1,
       "hzl: cut.hzl: damaged: the stream ends before its stated length of " +
           std::to_string(data_.size()) + " bytes\n"},
      {"a missing input", {"expand", "gone.hzl"}, -1, "hzl: gone.hzl: No such file or directory\n"},
      {"a FIFO as input", {"pack", "fifo"}, -1, "hzl: fifo: is not a regular file\n"},
      {"a missing input to pack", {"pack", "gone"}, -1, "hzl: gone: No such file or directory\n"},
      // 64 KiB: the expansion's first buffer fills the limit, the packed noise passes it.
      {"an expansion stopped by the file-size limit",
       {"expand", "zeros.hzl"},
       65536,
       "hzl: out: write failed: File too large\n"},
      {"a pack stopped by the file-size limit",
       {"pack", "noise.bin"},
       65536,
       "hzl: out: write failed: File too large\n"},
  };
  for (const Failure& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFileBytes((s_ / "out").string(), Bytes{'o', 'l', 'd'});
    const Snapshot before = Take(s_);
    std::vector<std::string> args{row.args[0], "-f", "-o", "out", row.args[1]};
    const Result r = RunHzl(s_.Path(), args, hzl_testing::FileSizeLimit(row.fileSizeLimit));
    EXPECT_EQ(r.signal, 0) << "SIGXFSZ must not end the run";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(Take(s_), before);
  }
  // Without the limits the same runs succeed, so the limit was the cause.
  EXPECT_EQ(RunHzl(s_.Path(), {"expand", "-f", "-o", "out", "zeros.hzl"}).exitCode, 0);
  EXPECT_EQ(fs::file_size(s_ / "out"), 1u << 20);
  EXPECT_EQ(RunHzl(s_.Path(), {"pack", "-f", "-o", "out", "noise.bin"}).exitCode, 0);
  EXPECT_GT(fs::file_size(s_ / "out"), 65536u);
}

// Waits until a temporary file of hzl's shows in the folder, however long hzl takes to start.
bool TemporaryAppears(const Scratch& s) {
  return !testing_support::WaitForEntry(s.Path().string(), [](const std::string& name) {
            return name.rfind(".hzl", 0) == 0;
          }).empty();
}

// The asynchronous signals whose default action ends a process.
std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
  return signals;
}

// A signal mask from a line of /proc/PID/status ("SigCgt:\t0000000000004a02").
std::uint64_t StatusMask(pid_t pid, const std::string& field) {
  const std::string status =
      testing_support::ReadFileText("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return 0;
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

std::uint64_t MaskOf(const std::vector<int>& signals) {
  std::uint64_t mask = 0;
  for (const int s : signals) mask |= std::uint64_t{1} << (s - 1);
  return mask;
}

TEST_F(FileRules, ASignalInTheMiddleRemovesTheTemporaryAndEndsTheRunBySameSignal) {
  // Standard input is a pipe that the test holds open, so hzl is caught with its temporary
  // created and waiting for more input.
  for (const bool pack : {true, false}) {
    for (const int signal : EndingSignals()) {
      SCOPED_TRACE(std::string(pack ? "pack" : "expand") + ", signal " + std::to_string(signal));
      WriteFileBytes((s_ / "out").string(), Bytes{'o', 'l', 'd'});
      const Snapshot before = Take(s_);
      Child child(s_.Path(), {pack ? "pack" : "expand", "-f", "-o", "out"},
                  hzl_testing::InputPipe());
      const Bytes& input = pack ? data_ : packed_;
      child.Feed(Bytes(input.begin(), input.begin() + input.size() / 2));
      ASSERT_TRUE(TemporaryAppears(s_));
      child.Signal(signal);
      const Result r = child.Wait();
      EXPECT_EQ(r.signal, signal);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Take(s_), before);
    }
  }
}

// hzl catches exactly those signals, and no fault signal, whose handlers belong to a sanitizer or
// a fuzzer; it ignores SIGXFSZ; and a signal ignored at its start stays ignored, so that it cannot
// end the run.
TEST_F(FileRules, OnlyTheEndingSignalsAreCaughtAndThoseIgnoredAtStartStayIgnored) {
  hzl_testing::RunOptions options = hzl_testing::InputPipe();
  options.ignored = {SIGHUP, SIGUSR1};
  Child child(s_.Path(), {"expand", "-f", "-o", "out"}, options);
  child.Feed(Bytes(packed_.begin(), packed_.begin() + packed_.size() / 2));
  ASSERT_TRUE(TemporaryAppears(s_));
  std::vector<int> caught;
  for (const int s : EndingSignals()) {
    if (s != SIGHUP && s != SIGUSR1) caught.push_back(s);
  }
  // The faults are left to their default action, or to a sanitizer's handlers in its build.
  const std::uint64_t faults = MaskOf({SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS});
  const std::uint64_t caughtMask = StatusMask(child.Pid(), "SigCgt");
  EXPECT_EQ(caughtMask & ~faults, MaskOf(caught));
#ifndef __SANITIZE_ADDRESS__
  EXPECT_EQ(caughtMask & faults, 0u);
#endif
  EXPECT_EQ(StatusMask(child.Pid(), "SigIgn"), MaskOf({SIGHUP, SIGUSR1, SIGXFSZ}));
  child.Signal(SIGHUP);
  child.Signal(SIGUSR1);
  child.Feed(Bytes(packed_.begin() + packed_.size() / 2, packed_.end()));
  const Result r = child.Wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s_ / "out").string()) == data_);
}

// A CPU time limit, as a batch system sets it, ends a long pack with SIGXCPU: the temporary goes
// and the run ends by that signal. The pack never ends by itself (its input is a pipe that stays
// open, fed while the signal comes), and the signal is sent, at its default disposition as the
// kernel sends it at the limit, once the temporary is there: however fast the machine, the run
// is caught in the middle.
TEST_F(FileRules, ACpuTimeLimitRemovesTheTemporary) {
  const std::string before = s_.Listing();
  Child child(s_.Path(), {"pack", "-9", "-o", "big.hzl"}, hzl_testing::InputPipe());
  // 64 MiB, far below the largest input, whose end would stop the run with an error.
  std::thread feeder([&child, this] {
    for (int i = 0; i < 64 && child.Offer(Noise(1 << 20)); ++i) {
    }
  });
  const bool appeared = TemporaryAppears(s_);
  if (appeared) child.Signal(SIGXCPU);
  feeder.join();  // the pipe is full or hzl has gone: either way it takes nothing more
  ASSERT_TRUE(appeared);
  const Result r = child.Wait();
  EXPECT_EQ(r.signal, SIGXCPU) << "exit " << r.exitCode << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s_.Listing(), before);
}

// The output gets the times the input had before hzl read it; the input is left as it was.
TEST_F(FileRules, TheOutputGetsTheInputsTimesFromBeforeItWasRead) {
  const timespec times[2] = {{981173106, 5000}, {1081173106, 123456789}};  // atime < mtime
  for (const char* name : {"data.bin", "data.hzl"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, (s_ / name).c_str(), times, 0), 0);
  }
  struct stat inputBefore[2];
  ASSERT_EQ(::stat((s_ / "data.bin").c_str(), &inputBefore[0]), 0);
  ASSERT_EQ(::stat((s_ / "data.hzl").c_str(), &inputBefore[1]), 0);
  ASSERT_EQ(RunHzl(s_.Path(), {"pack", "-o", "packed.hzl", "data.bin"}).exitCode, 0);
  ASSERT_EQ(RunHzl(s_.Path(), {"expand", "-o", "expanded", "data.hzl"}).exitCode, 0);
  for (const char* name : {"packed.hzl", "expanded"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(::stat((s_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 981173106);
    EXPECT_EQ(st.st_atim.tv_nsec, 5000);
    EXPECT_EQ(st.st_mtim.tv_sec, 1081173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
  for (int i = 0; i < 2; ++i) {
    struct stat after;
    ASSERT_EQ(::stat((s_ / (i == 0 ? "data.bin" : "data.hzl")).c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, inputBefore[i].st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, inputBefore[i].st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_sec, inputBefore[i].st_ctim.tv_sec) << "no change to the input";
    EXPECT_EQ(after.st_ctim.tv_nsec, inputBefore[i].st_ctim.tv_nsec) << "no change to the input";
  }
}

// A FILE that is a symbolic link is refused, unless -f, or the output goes to standard output,
// or nothing is written (test, list): a link is never followed into a file beside which hzl
// makes its output.
TEST_F(FileRules, ASymbolicLinkAsFileIsFollowedOnlyWithForceOrWithoutAnOutputBesideIt) {
  fs::create_symlink("data.bin", s_ / "link.bin");
  fs::create_symlink("data.hzl", s_ / "link.hzl");
  const std::string refused = "is a symbolic link (use -f to follow it)";
  Snapshot before = Take(s_);
  Result r = RunHzl(s_.Path(), {"pack", "-o", "out", "link.bin"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: link.bin: " + refused + "\n");
  r = RunHzl(s_.Path(), {"expand", "-o", "out", "link.hzl"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: link.hzl: " + refused + "\n");
  EXPECT_EQ(Take(s_), before);
  r = RunHzl(s_.Path(), {"expand", "-c", "link.hzl"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Bytes(r.out.begin(), r.out.end()) == data_);
  EXPECT_EQ(RunHzl(s_.Path(), {"test", "link.hzl"}).exitCode, 0);
  EXPECT_EQ(RunHzl(s_.Path(), {"list", "link.hzl"}).exitCode, 0);
  r = RunHzl(s_.Path(), {"pack", "-f", "-o", "out", "link.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes((s_ / "out").string()) == packed_);
  EXPECT_TRUE(fs::is_symlink(s_ / "link.bin")) << "the link itself stays";
}

// An environment variable set for the runs of hzl that the object's life spans.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values)
      : values_(std::move(values)) {
    for (const auto& [name, value] : values_) ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : values_) ::unsetenv(name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// The names of hzl's temporaries in the folder.
std::vector<std::string> Temporaries(const Scratch& s) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(s.Path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind(".hzl", 0) == 0) names.push_back(name);
  }
  return names;
}

// With --sync the output's data and the folder's entry for it reach the disk: hzl, with a shim
// that notes every flush preloaded, flushes its temporary once and then the folder; without
// --sync, nothing.
TEST_F(FileRules, SyncFlushesTheOutputAndThenItsFolder) {
  const std::string log = (s_ / "sync.log").string();
  const std::string folder = fs::canonical(s_.Path()).string();
  for (const bool pack : {true, false}) {
    for (const bool sync : {true, false}) {
      SCOPED_TRACE(std::string(pack ? "pack" : "expand") + (sync ? " --sync" : ""));
      fs::remove(log);
      std::vector<std::string> args{pack ? "pack" : "expand", "-f", "-o", "out"};
      if (sync) args.push_back("--sync");
      args.push_back(pack ? "data.bin" : "data.hzl");
      {
        const ScopedEnvironment preload({{"LD_PRELOAD", SYNC_COUNTER},
                                         {"HZL_SYNC_LOG", log},
                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
        const Result r = RunHzl(s_.Path(), args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
      }
      EXPECT_TRUE(ReadFileBytes((s_ / "out").string()) == (pack ? packed_ : data_));
      const std::string notes = testing_support::ReadFileText(log);
      if (!sync) {
        EXPECT_EQ(notes, "");
        continue;
      }
      const std::string temporary = "fsync " + folder + "/.hzl";
      ASSERT_EQ(notes.rfind(temporary, 0), 0u) << notes;
      const std::size_t end = notes.find('\n');
      EXPECT_EQ(end, temporary.size() + 10) << notes;
      EXPECT_EQ(notes.substr(end + 1), "fsync " + folder + "\n") << notes;
    }
  }
}

// A name taken at the temporary's place between its choice and its creation, as another user
// racing for it would take it (the test build's seam plants it): the temporary is created
// exclusively elsewhere, and what was planted, and what a planted link points to, stay as they
// were.
TEST_F(FileRules, ANamePlantedAtTheTemporaryIsNeitherFollowedNorWritten) {
  for (const char* plant : {"victim", "file"}) {
    SCOPED_TRACE(plant);
    Scratch s;
    WriteFileBytes((s / "data.bin").string(), data_);
    WriteFileBytes((s / "victim").string(), Bytes{'v'});
    Result r;
    {
      const ScopedEnvironment seam({{"HZL_TEST_PLANT_TEMPORARY", std::string(plant)}});
      r = RunHzl(s.Path(), {"pack", "-o", "out", "data.bin"});
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFileBytes((s / "out").string()) == packed_);
    EXPECT_TRUE(ReadFileBytes((s / "victim").string()) == Bytes{'v'});
    const std::vector<std::string> planted = Temporaries(s);
    ASSERT_EQ(planted.size(), 1u) << s.Listing();
    const path at = s / planted[0];
    if (std::string(plant) == "file") {
      EXPECT_EQ(testing_support::ReadFileText(at.string()), "planted");
    } else {
      ASSERT_TRUE(fs::is_symlink(at));
      EXPECT_EQ(fs::read_symlink(at), "victim");
    }
  }
}

// A name that appears at OUTPUT while hzl works, as another user could plant it: the test holds
// hzl on its input pipe after the check of OUTPUT and the creation of the temporary, plants the
// name, then lets it finish. Without -f nothing at all is replaced; with -f a FIFO is still
// refused.
TEST_F(FileRules, ANamePlantedAtOutputDuringTheRunIsNotReplaced) {
  struct Plant {
    const char* what;
    bool force;
    std::function<void(const Scratch&)> plant;
    std::string reason;
  };
  const Plant plants[] = {
      {"a link to a victim file, without -f", false,
       [](const Scratch& s) { fs::create_symlink("victim", s / "out"); },
       "already exists (use -f to replace it)"},
      {"a regular file, without -f", false,
       [](const Scratch& s) { WriteFileBytes((s / "out").string(), {'p'}); },
       "already exists (use -f to replace it)"},
      {"a FIFO, with -f", true,
       [](const Scratch& s) { ASSERT_EQ(::mkfifo((s / "out").c_str(), 0644), 0); },
       "is not a regular file"},
  };
  for (const bool pack : {true, false}) {
    for (const Plant& p : plants) {
      SCOPED_TRACE(std::string(pack ? "pack" : "expand") + ", " + p.what);
      Scratch s;
      WriteFileBytes((s / "victim").string(), Bytes{'v'});
      std::vector<std::string> args{pack ? "pack" : "expand", "-o", "out"};
      if (p.force) args.push_back("-f");
      Child child(s.Path(), args, hzl_testing::InputPipe());
      const Bytes& input = pack ? data_ : packed_;
      child.Feed(Bytes(input.begin(), input.begin() + input.size() / 2));
      ASSERT_TRUE(TemporaryAppears(s));
      p.plant(s);
      const Snapshot planted = Take(s);
      child.Feed(Bytes(input.begin() + input.size() / 2, input.end()));
      const Result r = child.Wait();
      EXPECT_EQ(r.exitCode, p.force ? 1 : 2) << "not replaced: gzip's warning";
      EXPECT_EQ(r.err, "hzl: out: " + p.reason + "\n");
      Snapshot expected = planted;
      for (auto it = expected.begin(); it != expected.end();) {
        it = it->first.rfind(".hzl", 0) == 0 ? expected.erase(it) : std::next(it);
      }
      EXPECT_EQ(Take(s), expected) << "the planted name and the victim stay; the temporary goes";
    }
  }
}

// Run as a second user: hzl needs to read its input and to create a file in OUTPUT's folder. An
// OUTPUT that the user may write but whose folder is not the user's is not written in place.
TEST_F(FileRules, ASecondUserIsRefusedWhatTheSystemRefusesHim) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run hzl as a second user, as CI does";
  constexpr int Nobody = 65534;
  WriteFileBytes((s_ / "secret.hzl").string(), packed_);
  ::chmod((s_ / "secret.hzl").c_str(), 0600);
  WriteFileBytes((s_ / "out").string(), Bytes{'o', 'l', 'd'});
  ::chmod((s_ / "out").c_str(), 0666);
  ::chmod((s_ / "data.bin").c_str(), 0644);  // whatever the umask
  ::chmod((s_ / "data.hzl").c_str(), 0644);
  ::chmod(s_.Path().c_str(), 0755);
  const Snapshot before = Take(s_);
  Result r = RunHzl(s_.Path(), {"expand", "-f", "-o", "elsewhere", "secret.hzl"},
                    hzl_testing::AsUser(Nobody));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "hzl: secret.hzl: Permission denied\n");
  for (const char* command : {"pack", "expand"}) {
    SCOPED_TRACE(command);
    r = RunHzl(
        s_.Path(),
        {command, "-f", "-o", "out", std::string(command) == "pack" ? "data.bin" : "data.hzl"},
        hzl_testing::AsUser(Nobody));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hzl: out: Permission denied\n");
  }
  EXPECT_EQ(Take(s_), before);
}

// The owner and group pass to the output where the user may give them, as gzip's: root gives
// an input's own, nobody:nogroup; a plain user, who may not, gets his own output without a word.
TEST_F(FileRules, OutputsKeepTheInputsOwnerWhereTheUserMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to a second user, as CI does";
  constexpr int Nobody = 65534;  // nobody:nogroup
  const auto owner = [this](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((s_ / name).c_str(), &st), 0) << name;
    return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
  };
  ASSERT_EQ(::chown((s_ / "data.bin").c_str(), Nobody, Nobody), 0);
  ASSERT_EQ(::chown((s_ / "data.hzl").c_str(), Nobody, Nobody), 0);
  Result r = RunHzl(s_.Path(), {"pack", "-o", "packed.hzl", "data.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunHzl(s_.Path(), {"-d", "-o", "expanded", "data.hzl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(owner("packed.hzl"), "65534:65534");
  EXPECT_EQ(owner("expanded"), "65534:65534");

  // hzl as nobody, on root's files: the outputs are nobody's, and nothing is said.
  ASSERT_EQ(::chown((s_ / "data.bin").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((s_ / "data.hzl").c_str(), 0, 0), 0);
  ::chmod((s_ / "data.bin").c_str(), 0644);
  ::chmod((s_ / "data.hzl").c_str(), 0644);
  ::chmod(s_.Path().c_str(), 0777);
  for (const char* command : {"pack", "expand"}) {
    SCOPED_TRACE(command);
    const std::string input = std::string(command) == "pack" ? "data.bin" : "data.hzl";
    r = RunHzl(s_.Path(), {command, "-o", std::string("by_nobody_") + command, input},
               hzl_testing::AsUser(Nobody));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(owner((std::string("by_nobody_") + command).c_str()), "65534:65534");
  }
  EXPECT_EQ(owner("data.bin"), "0:0") << "the input stays as it was";
}

TEST_F(FileRules, OutputsTakeTheInputsPermissionsAndTimes) {
  ::chmod((s_ / "data.bin").c_str(), 0640);
  const timespec times[2] = {{981173106, 5000}, {981173106, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (s_ / "data.bin").c_str(), times, 0), 0);
  ASSERT_EQ(RunHzl(s_.Path(), {"pack", "-o", "packed.hzl", "data.bin"}).exitCode, 0);
  ASSERT_EQ(RunHzl(s_.Path(), {"expand", "--sync", "packed.hzl"}).exitCode, 0);
  for (const char* name : {"packed.hzl", "packed"}) {
    SCOPED_TRACE(name);
    struct stat st;
    ASSERT_EQ(::stat((s_ / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  }
  EXPECT_TRUE(ReadFileBytes((s_ / "packed").string()) == data_);

  // From a pipe, what a new file gets: 0666 less the umask, and the time of the run.
  const mode_t mask = ::umask(022);
  {
    Child child(s_.Path(), {"pack", "-o", "stdin.hzl"}, hzl_testing::InputPipe());
    child.Feed(data_);
    ASSERT_EQ(child.Wait().exitCode, 0);
  }
  ::umask(mask);
  struct stat st;
  ASSERT_EQ(::stat((s_ / "stdin.hzl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_GT(st.st_mtim.tv_sec, 981173106);
}

}  // namespace
