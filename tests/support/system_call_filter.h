// System-call filters (seccomp) for a test's child process, installed between fork and exec so
// that the program under test meets a failing or a held system call as it would on a failing
// machine: the kernel itself answers, below every seam of the program.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace testing_support {

// Makes every later call of system call `number` (such as SYS_fsync) in this process and the
// programs it starts fail with `error`, without running. For the child between fork and exec
// only: the filter cannot be removed. False when the kernel refuses it.
bool FailSystemCall(long number, int error);

// Holds every later call of system call `number` in this process and the programs it starts
// until a supervisor lets it go, and returns the descriptor through which the supervisor hears of
// each call (or -1). For the child between fork and exec only.
int HoldSystemCall(long number);

// One held call, as the supervisor hears of it.
struct HeldCall {
  std::uint64_t id = 0;
  pid_t pid = 0;
  std::uint64_t arguments[6] = {};
};

// Waits, however long it takes, for the next held call on `listener`; false when every process
// under the filter has ended without one.
bool AwaitHeldCall(int listener, HeldCall& call);

// Lets the held call run as if no filter were there.
bool ReleaseHeldCall(int listener, const HeldCall& call);

// Ends the held call without running it, as if it had returned `value`: the supervisor does its
// work (or none), so that the program meets what comes right after the call while the call is
// done.
bool AnswerHeldCall(int listener, const HeldCall& call, long value);

// Sends descriptor `fd` over the connected Unix socket `socket`, and receives one from it (-1
// when none came): how a child hands its listener to the parent before the exec.
bool SendDescriptor(int socket, int fd);
int ReceiveDescriptor(int socket);

}  // namespace testing_support
