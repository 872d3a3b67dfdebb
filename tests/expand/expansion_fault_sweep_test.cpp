// ExpandFile on the real platform backend with every fault in turn: the 1st, 2nd, ... allocation
// fails (once, and from there on), and the 1st, 2nd, ... call of each file call fails, until an
// expansion completes without reaching its fault. Each one must give the whole output and 1, or
// -1 with no output left, and leave no file open and no block obtained.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "expand/expansion_state.h"
#include "expand/file_expansion.h"
#include "expand/hzl_format.h"
#include "platform/fault_injection.h"
#include "platform/memory.h"
#include "tests/platform/file_checks.h"
#include "tests/platform/temp_folder.h"
#include "tests/support/failing_allocations.h"
#include "tests/support/fault_sweep.h"
#include "tests/support/literal_stream.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using platform::faults::Call;
using testing_support::Allocations;
using testing_support::Bytes;
using testing_support::ReadFileBytes;

Bytes Pattern(std::size_t size) {
  Bytes data(size);
  std::uint32_t x = 777;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

// More read calls than any expansion of the inputs below makes.
constexpr int kMostLaterCalls = 1000;

struct Fault {
  Call call = Call::Count;  // Count: an allocation fails
  int nth = 0;
  std::int64_t transfer = -1;
  bool persistent = false;  // every later allocation, or every later call, fails too
};

std::string Describe(const Fault& f) {
  static const char* const names[] = {"CreateFile",       "ReadFile",    "WriteFile",
                                      "FlushFileBuffers", "CloseHandle", "DeleteFile"};
  static_assert(std::size(names) == static_cast<std::size_t>(Call::Count));
  if (f.call == Call::Count) {
    return std::string(f.persistent ? "allocations from " : "allocation ") + std::to_string(f.nth);
  }
  return std::string(names[static_cast<int>(f.call)]) + " call " + std::to_string(f.nth) +
         (f.transfer >= 0 ? " moving at most " + std::to_string(f.transfer) : "") +
         (f.persistent ? ", and every later one" : "");
}

class ExpansionFaultSweep : public testing_support::FaultSeamTest {
 protected:
  void SetUp() override {
    FaultSeamTest::SetUp();
    previous_ = platform::SetMemoryManager(testing_support::CountedMemoryManager());
    expand::InFileName = in_;
    expand::OutFileName = out_;
  }
  void TearDown() override {
    platform::SetMemoryManager(previous_);
    FaultSeamTest::TearDown();
  }

  // One expansion of `input` with `fault`; true when the fault was reached.
  bool ExpandWith(const Fault& fault, const Bytes& expected) {
    SCOPED_TRACE(Describe(fault));
    fs::remove(out_);
    platform::faults::Reset();
    if (fault.call != Call::Count) {
      // A fault of every later call too: as many as an expansion can make after the nth.
      const int calls = fault.persistent ? kMostLaterCalls : 1;
      for (int k = 0; k < calls; ++k) {
        platform::faults::Inject(fault.call, fault.nth + k, fault.transfer);
      }
    }
    // Every allocation of the memory manager: the two buffers and the decoder's tables. A failed
    // operator new (a message's string, what the backend obtains for itself) ends the whole run
    // for lack of memory instead, which the whole run's fault sweep (tests/app) covers.
    Allocations() = {fault.call == Call::Count,
                     fault.persistent,
                     fault.call == Call::Count ? fault.nth : 0,
                     0,
                     nullptr,
                     false};
    const std::int32_t result = expand::ExpandFile();
    const long allocations = Allocations().counted;
    Allocations().armed = false;

    const bool reached = fault.call == Call::Count
                             ? allocations >= fault.nth
                             : platform::faults::Calls(fault.call) >= fault.nth;
    if (result == 1) {
      EXPECT_EQ(ReadFileBytes(out_), expected) << "1 without the whole output";
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_FALSE(fs::exists(out_)) << "-1 with an output left";
    }
    if (!reached) {
      EXPECT_EQ(result, 1) << "an expansion that never met its fault must succeed";
    }
    EXPECT_EQ(platform::faults::OpenFiles(), openAtStart_) << "a file stays open";
    EXPECT_EQ(testing_support::LiveBlocks(), 0) << "a block stays obtained";
    EXPECT_EQ(expand::InHandle, 0);
    EXPECT_EQ(expand::OutHandle, 0);
    return reached;
  }

  // Fails `make(n)` for n = 1, 2, ... until an expansion completes without reaching it; returns
  // the number of expansions.
  template <typename MakeFault>
  int Sweep(const Bytes& input, const Bytes& expected, MakeFault make) {
    testing_support::WriteFileBytes(in_, input);
    return testing_support::SweepFaults([&](int n) { return ExpandWith(make(n), expected); });
  }

  testing_support::TempFolder dir_;
  const std::string in_ = dir_ / "Setup.ex_";
  const std::string out_ = dir_ / "Setup.exe";
  platform::MemoryManager previous_{};
};

// Three input blocks and three output blocks of literals, and a megabyte of zeros in long matches
// (32 output blocks from one input block).
struct Input {
  const char* name;
  Bytes file;
  Bytes expanded;
};

std::vector<Input> Inputs() {
  const Bytes literals = Pattern(70000);
  return {
      {"literals", expand::MakeCompressedFile(70000, testing_support::LiteralStream(literals)),
       literals},
      {"zeros_1m", ReadFileBytes(testing_support::TestDataDir() + "/vectors/zeros_1m.bin.hzl"),
       Bytes(1048576, 0)},
  };
}

TEST_F(ExpansionFaultSweep, EveryAllocationFailsInTurn) {
  for (const Input& input : Inputs()) {
    for (const bool persistent : {false, true}) {
      SCOPED_TRACE(input.name);
      const int runs = Sweep(input.file, input.expanded, [persistent](int n) {
        return Fault{Call::Count, n, -1, persistent};
      });
      std::cout << input.name
                << (persistent ? ", from the Nth allocation on: " : ", Nth allocation: ") << runs
                << " expansions\n";
    }
  }
}

TEST_F(ExpansionFaultSweep, EveryFileCallFailsInTurn) {
  for (const Input& input : Inputs()) {
    int total = 0;
    for (int kind = 0; kind < static_cast<int>(Call::Count); ++kind) {
      const auto call = static_cast<Call>(kind);
      for (const std::int64_t transfer :
           testing_support::FailureTransfers(call == Call::ReadFile || call == Call::WriteFile)) {
        SCOPED_TRACE(input.name);
        total += Sweep(input.file, input.expanded, [&](int n) {
          return Fault{call, n, transfer,
                       testing_support::FaultHoldsOnward(call == Call::ReadFile, transfer)};
        });
      }
    }
    std::cout << input.name << ", file calls: " << total << " expansions\n";
  }
}

}  // namespace
