// A flock that waits a bounded time: for the locks that runs of the pre-installer take on the
// files of one work folder, where another run may hold the lock for a while but never for long.
#pragma once

namespace platform::posix {

// How long a run waits for a lock that another run holds.
inline constexpr long kLockWaitMilliseconds = 30'000;

// Takes the lock `operation` (LOCK_SH or LOCK_EX) on `fd`, waiting up to kLockWaitMilliseconds
// while another holds one that excludes it, and looking again every 10 ms. Returns 0, or an
// errno value: EWOULDBLOCK when the time ran out.
int LockWithinWait(int fd, int operation);

}  // namespace platform::posix
