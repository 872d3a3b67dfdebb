// The fault seam shared by the platform backends: injected faults, call counters, open files.
#include "platform/fault_injection.h"

#include <array>
#include <vector>

namespace platform::faults {
namespace {

constexpr auto kCalls = static_cast<std::size_t>(Call::Count);

struct Fault {
  Call call;
  int at;  // the value of the call's counter at which the fault strikes
  std::int64_t transfer;
};

// Test-only state; the product never injects, so these stay empty and merely count.
std::array<int, kCalls> counters{};
std::vector<Fault> pending;
int openFiles = 0;

int& Counter(Call call) {
  return counters[static_cast<std::size_t>(call)];
}

}  // namespace

void Inject(Call call, int nth, std::int64_t transfer) {
  if (nth < 1 || call == Call::Count) return;
  pending.push_back({call, Counter(call) + nth, transfer < 0 ? -1 : transfer});
}

void Reset() {
  counters.fill(0);
  pending.clear();
}

int Calls(Call call) {
  return call == Call::Count ? 0 : Counter(call);
}

int OpenFiles() {
  return openFiles;
}

std::optional<std::int64_t> Enter(Call call) {
  const int count = ++Counter(call);
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->call == call && it->at == count) {
      const std::int64_t transfer = it->transfer;
      pending.erase(it);
      return transfer;
    }
  }
  return std::nullopt;
}

void FileOpened() {
  ++openFiles;
}
void FileClosed() {
  --openFiles;
}

}  // namespace platform::faults
