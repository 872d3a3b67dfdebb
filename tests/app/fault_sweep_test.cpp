// Every failure at every point of a whole run, on the fake platform: the 1st, 2nd, ... allocation
// fails, and the 1st, 2nd, ... call of each platform call kind, until a run completes without
// reaching the fault. Each run is a child process that ends as the pre-installer ends, through
// the top-level handler, and tells the test what it left behind.
#include "tests/support/fault_sweep.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "app/top_level.h"
#include "bundle/bundle_table.h"
#include "expand/hzl_format.h"
#include "tests/app/fake_platform.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/literal_stream.h"

namespace {

using fake_platform::Call;
using testing_support::Allocations;

constexpr std::int32_t kSetupSize = 70000;  // three output blocks, three input blocks

std::vector<std::uint8_t> SetupProgram() {
  std::vector<std::uint8_t> data(kSetupSize);
  std::uint32_t x = 2024;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::string kWork = "/home/u/tmp/Inst-Setup_Zandro";

// What a child's run left behind, as it stood when the process ended.
struct Outcome {
  int exitCode = -1;
  bool faultReached = false;
  bool launched = false;          // ShellExecute started a program
  bool launchedComplete = false;  // ... and it was the whole expanded Setup.exe
  bool bundleComplete = false;    // all ten files hold their resource's bytes
  bool setupExeLeft = false;      // a Setup.exe is in the work folder
  int boxes = 0;
  std::size_t openFiles = 0;
  int liveBlocks = 0;
  long allocations = 0;
  char box[200] = {};  // the first box's text
};

struct Fault {
  fake_platform::Fault call;  // the platform call to fail, if any
  long allocation = 0;        // the allocation to fail, 0: none
  bool persistent = false;
  bool runFails = false;  // every CreateFile fails as well, so that the run ends with the box
};

std::string Describe(const Fault& f) {
  if (f.allocation > 0) {
    return std::string(f.persistent ? "allocations from " : "allocation ") +
           std::to_string(f.allocation);
  }
  return std::string(fake_platform::CallName(f.call.call)) + " call " + std::to_string(f.call.nth) +
         (f.call.transfer >= 0 ? " moving at most " + std::to_string(f.call.transfer) : "") +
         (f.call.onward ? ", and every later one" : "");
}

// The resources of the bundle, stored in upper case as a resource directory holds the names, and
// the program that Setup.ex_ expands to.
struct Bundle {
  std::map<std::string, std::string> resources;
  std::string setup;
};

const Bundle& TheBundle() {
  static const Bundle bundle = [] {
    Bundle b;
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      b.resources[Upper(row.ResourceName)] = std::string("content of ") + row.FileName;
    }
    b.resources["TEST8"].clear();  // a resource of size zero
    b.setup = Text(SetupProgram());
    b.resources["TEST9"] = Text(
        expand::MakeCompressedFile(kSetupSize, testing_support::LiteralStream(SetupProgram())));
    return b;
  }();
  return bundle;
}

// The child's side: the whole run on a fresh fake with the bundle, ended by the top-level
// handler; the fake's exit hook sends the outcome up the pipe.
[[noreturn]] void RunChild(const Fault& fault, int out) {
  fake_platform::State& fake = fake_platform::Reset();
  fake.tempFolder = "/home/u/tmp/";
  fake.folders = {"/home", "/home/u"};
  fake.resources = TheBundle().resources;
  const std::string& setup = TheBundle().setup;
  fake.fault = fault.call;
  fake.failCreateFile = fault.runFails;
  platform::SetMemoryManager(testing_support::CountedMemoryManager());

  fake.beforeExit = [&, out](int exitCode) {
    Allocations().armed = false;
    Outcome o;
    o.exitCode = exitCode;
    o.faultReached = fault.allocation > 0 ? Allocations().counted >= fault.allocation
                                          : fault.call.call != Call::Count &&
                                                fake.calls[fault.call.call] >= fault.call.nth;
    o.launched = fake.launched.has_value();
    o.launchedComplete = o.launched && *fake.launched == setup;
    o.bundleComplete = true;
    for (const bundle::BundleRow& row : bundle::BundleTable) {
      const auto it = fake.files.find(kWork + "/" + row.FileName);
      o.bundleComplete = o.bundleComplete && it != fake.files.end() &&
                         it->second == fake.resources[Upper(row.ResourceName)];
    }
    o.setupExeLeft = fake.files.count(kWork + "/Setup.exe") != 0;
    const std::vector<std::string> boxes = fake_platform::Lines("MessageBox ");
    o.boxes = static_cast<int>(boxes.size());
    if (!boxes.empty()) std::strncpy(o.box, boxes.front().c_str(), sizeof o.box - 1);
    o.openFiles = fake_platform::OpenFiles();
    o.liveBlocks = testing_support::LiveBlocks();
    o.allocations = Allocations().counted;
    (void)!::write(out, &o, sizeof o);
  };
  // A failed operator new ends the run as the stub's does; once the run is ending, the stub's
  // report arena serves what the heap refuses, which here is the heap itself.
  Allocations() = {true,
                   fault.persistent,
                   fault.allocation,
                   0,
                   [] { return fake_platform::InFake() || app::RunIsEnding(); },
                   true,
                   [] { app::EndForLackOfMemory(); }};
  try {
    app::RunPreinstaller();
  } catch (...) {
    std::_Exit(98);  // an error escaped the top-level handler
  }
}

// Runs one child and returns its outcome; the exit code is the one the process ended with.
Outcome RunWith(const Fault& fault) {
  TheBundle();  // made once, here, not in every child
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::cout.flush();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fault, fds[1]);
  }
  ::close(fds[1]);
  Outcome o;
  const bool told = ::read(fds[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << Describe(fault) << ": ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(told) << Describe(fault) << ": ended (exit code " << code << ") without its exit";
  EXPECT_EQ(o.exitCode, code) << Describe(fault);
  o.exitCode = told ? code : -1;
  return o;
}

// What every run must show: exit 0 only with the whole bundle written and the whole Setup.exe
// launched, otherwise exit 1 with the box (which a run out of memory for good may lack) and no
// launch of anything but the whole Setup.exe; no file open, no block obtained.
void ExpectEndedCleanly(const Fault& fault, const Outcome& o) {
  SCOPED_TRACE(Describe(fault));
  EXPECT_TRUE(o.exitCode == 0 || o.exitCode == 1) << "exit code " << o.exitCode;
  if (o.exitCode == 0) {
    EXPECT_TRUE(o.launchedComplete) << "exit 0 without the whole Setup.exe launched";
    EXPECT_TRUE(o.bundleComplete) << "exit 0 with the bundle incomplete";
    EXPECT_EQ(o.boxes, 0);
  } else if (o.exitCode == 1) {
    if (!fault.persistent) {
      EXPECT_EQ(o.boxes, 1) << "exit 1 without the box";
      EXPECT_EQ(std::string(o.box).rfind("MessageBox Anwendungsfehler|Exception ", 0), 0u) << o.box;
    }
    EXPECT_LE(o.boxes, 1);
  }
  if (o.launched) {
    EXPECT_TRUE(o.launchedComplete) << "an incomplete Setup.exe was launched";
  }
  EXPECT_EQ(o.openFiles, 0u) << "a file stays open";
  EXPECT_EQ(o.liveBlocks, 0) << "a block stays obtained";
  if (!o.faultReached) {
    EXPECT_EQ(o.exitCode, 0) << "a run that never met its fault must complete";
  }
}

// Fails `make(n)` for n = 1, 2, ... until a run completes without reaching it; returns the
// number of runs.
template <typename MakeFault>
int Sweep(MakeFault make) {
  return testing_support::SweepFaults([&](int n) {
    const Fault fault = make(n);
    const Outcome o = RunWith(fault);
    ExpectEndedCleanly(fault, o);
    return o.faultReached;
  });
}

TEST(FaultSweep, RunWithoutFaultsCompletes) {
  const Outcome o = RunWith(Fault{});
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_TRUE(o.launchedComplete);
  EXPECT_TRUE(o.bundleComplete);
  EXPECT_EQ(o.boxes, 0);
  EXPECT_EQ(o.openFiles, 0u);
  EXPECT_EQ(o.liveBlocks, 0);
  EXPECT_GT(o.allocations, 20) << "the counting of allocations is not in effect";
}

// GetModuleFileName is called by the report alone, so no run that the sweeps complete reaches it.
TEST(FaultSweep, ReportWithoutTheModuleNameIsShownAllTheSame) {
  Fault fault;
  fault.call = {Call::GetModuleFileName, 1};
  fault.runFails = true;
  const Outcome o = RunWith(fault);
  EXPECT_TRUE(o.faultReached);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.boxes, 1);
  EXPECT_EQ(std::string(o.box),
            "MessageBox Anwendungsfehler|Exception EFCreateError im Modul  bei 00000000.\nKann "
            "Datei " +
                kWork + "/Zandro.ex_ nicht erstellen.|8208");
  EXPECT_EQ(o.openFiles, 0u);
  EXPECT_FALSE(o.launched);
}

TEST(FaultSweep, EveryAllocationFailsInTurn) {
  for (const bool persistent : {false, true}) {
    const int runs = Sweep([persistent](int n) { return Fault{{}, n, persistent}; });
    std::cout << (persistent ? "from the Nth allocation on: " : "the Nth allocation: ") << runs
              << " runs\n";
  }
}

TEST(FaultSweep, EveryPlatformCallFailsInTurn) {
  int total = 0;
  for (int kind = 0; kind < static_cast<int>(Call::Count); ++kind) {
    const auto call = static_cast<Call>(kind);
    for (const std::int64_t transfer :
         testing_support::FailureTransfers(call == Call::ReadFile || call == Call::WriteFile)) {
      const bool onward = testing_support::FaultHoldsOnward(call == Call::ReadFile, transfer);
      const int runs = Sweep([&](int n) { return Fault{{call, n, transfer, onward}, 0, false}; });
      std::cout << fake_platform::CallName(call) << (transfer >= 0 ? " moving " : "")
                << (transfer >= 0 ? std::to_string(transfer) : "") << ": " << runs << " runs\n";
      total += runs;
    }
  }
  std::cout << "platform calls: " << total << " runs\n";
}

}  // namespace
