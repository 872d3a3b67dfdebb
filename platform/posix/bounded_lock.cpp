#include "platform/posix/bounded_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <time.h>

#include <cstdint>

namespace platform::posix {
namespace {

// The monotonic clock in milliseconds, from the system: <chrono>'s steady_clock is compiled
// into the C++ library, of which the stub links only what its headers hold.
std::int64_t MonotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

constexpr long kPollNanoseconds = 10'000'000;

}  // namespace

int LockWithinWait(int fd, int operation) {
  const std::int64_t deadline = MonotonicMilliseconds() + kLockWaitMilliseconds;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (MonotonicMilliseconds() >= deadline) return EWOULDBLOCK;
    const timespec poll = {0, kPollNanoseconds};
    ::nanosleep(&poll, nullptr);
  }
}

}  // namespace platform::posix
