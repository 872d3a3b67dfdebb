// The loop of the fault sweeps, in the manner of SQLite's fault injection: the 1st, 2nd, ... point
// fails in turn until a run completes without reaching its fault.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// Calls `run(n)` for n = 1, 2, ..., which runs with the nth point failing, checks the run and
// returns whether the fault was reached. Stops after the first run that does not reach it, or
// after the first that adds a test failure (the later ones mostly repeat it); returns the number
// of runs.
template <typename RunWithFault>
int SweepFaults(RunWithFault run) {
  constexpr int kMostRuns = 5000;
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int n = 1; n <= kMostRuns; ++n) {
    const int failuresBefore = result->total_part_count();
    const bool reached = run(n);
    if (result->total_part_count() != failuresBefore || !reached) return n;
  }
  ADD_FAILURE() << "no run completed within " << kMostRuns << " faults";
  return kMostRuns;
}

// The ways a call is made to fail, as transfers of the fault seams: -1 reports the failure; a
// call that moves bytes (a read or a write) also succeeds moving only 0 bytes, or 1.
inline std::vector<std::int64_t> FailureTransfers(bool movesBytes) {
  if (movesBytes) return {-1, 0, 1};
  return {-1};
}

// Whether a fault holds for every later call of its kind as well: a read that moves nothing is
// the end of the file, and on a file open without sharing no later read finds more.
inline bool FaultHoldsOnward(bool isRead, std::int64_t transfer) {
  return isRead && transfer == 0;
}

}  // namespace testing_support
