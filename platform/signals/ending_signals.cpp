// The handler of the ending signals and the one file it deletes. The state below is the design:
// a signal handler can reach nothing else. It lives in this one anonymous namespace.
#include "platform/signals/ending_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace platform::signals {
namespace {

constexpr int NamedSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGPIPE, SIGALRM,
    SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The file to delete, read by the handler. `name` and the rest are set while `armed` is 0 and
// stay unchanged while it is 1; the handler reads them only when it sees 1. `name` is a fixed
// buffer, so that arming takes no memory; `dir` is the descriptor it is relative to; `device`
// and `inode` identify the file that was opened, so that a file put under the name since is
// never deleted.
volatile sig_atomic_t armed = 0;
int dir = AT_FDCWD;
char name[PATH_MAX];
dev_t device = 0;
ino_t inode = 0;

// The actions that CatchEndingSignals found, for the signals it caught (`caught[s]`).
struct sigaction before[NSIG];
bool caught[NSIG];
bool catching = false;

// The signal mask from before HoldEndingSignals, while `holding`.
sigset_t beforeHold;
bool holding = false;

// The named signals and the real-time ones.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : NamedSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

// Runs with every ending signal blocked, and with its own disposition back at the default
// (SA_RESETHAND): the deletion, then the signal again, which ends the process once unblocked.
// Only async-signal-safe calls.
void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  if (armed) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == device &&
        st.st_ino == inode) {
      ::unlinkat(dir, name, 0);
    }
  }
  ::raise(signal);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal);
  ::sigprocmask(SIG_UNBLOCK, &own, nullptr);
  errno = savedErrno;  // not reached: the signal's default action ends the process
}

}  // namespace

void CatchEndingSignals() noexcept {
  if (catching) return;
  catching = true;
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  action.sa_mask = EndingSignals();
  for (int s = 1; s < NSIG; ++s) {
    caught[s] = false;
    if (sigismember(&action.sa_mask, s) != 1) continue;
    if (::sigaction(s, nullptr, &before[s]) != 0 || before[s].sa_handler != SIG_DFL) continue;
    caught[s] = ::sigaction(s, &action, nullptr) == 0;
  }
}

void ReleaseEndingSignals() noexcept {
  if (!catching) return;
  for (int s = 1; s < NSIG; ++s) {
    if (caught[s]) ::sigaction(s, &before[s], nullptr);
    caught[s] = false;
  }
  catching = false;
}

bool ArmDeletion(int folder, const char* file, int fd) noexcept {
  DisarmDeletion();
  const std::size_t length = std::strlen(file);
  struct stat st {};
  if (length >= sizeof name || ::fstat(fd, &st) != 0) return false;
  std::memcpy(name, file, length + 1);
  dir = folder;
  device = st.st_dev;
  inode = st.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = 1;
  return true;
}

void DisarmDeletion() noexcept {
  armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void HoldEndingSignals() noexcept {
  if (holding) return;
  const sigset_t set = EndingSignals();
  holding = ::sigprocmask(SIG_BLOCK, &set, &beforeHold) == 0;
}

void LetEndingSignalsGo() noexcept {
  if (!holding) return;
  holding = false;
  ::sigprocmask(SIG_SETMASK, &beforeHold, nullptr);
}

EndingSignalsBlocked::EndingSignalsBlocked() noexcept {
  const sigset_t set = EndingSignals();
  ::sigprocmask(SIG_BLOCK, &set, &saved_);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  ::sigprocmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace platform::signals
