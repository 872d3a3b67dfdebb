// One file that a signal from outside must not leave behind: the POSIX clean-up shared by the
// product's backend (platform/posix/files.cpp) and hzl's file layer (tools/files). The signals are
// the asynchronous ones whose default action ends the process (SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR and the
// real-time ones); the handler deletes the armed file if its name still holds that very file (a
// file put under the name since stays), and the process then ends by that very signal, as it
// would have without the handler. SIGXFSZ is not among them (both programs ignore it, so that a
// full file is a failed write), nor are the signals of a fault in the process itself, whose
// handler could not trust its own state. Nothing here allocates or raises: the stub links it.
//
// The two users differ in what they arm and for how long the handler stays:
// - the product catches the signals only while one output is armed, the Setup.exe it has just
//   created and is expanding (DeleteOnInterruption), and puts the actions back when it keeps the
//   file (KeepOnInterruption): the files written whole before, and the program once started, are
//   never deleted;
// - hzl catches them for its whole run and arms each private temporary that it writes an output
//   into, from its exclusive creation until it is renamed into place or dropped: the output's
//   own name, and every file hzl did not create, are never deleted.
#pragma once

#include <signal.h>

namespace platform::signals {

// Catches each ending signal that is at its default disposition; one ignored stays ignored, and
// one that a handler of the program's own takes (a test harness's timer, say) stays with that
// handler. The actions found are kept for ReleaseEndingSignals. Calls after the first do nothing
// until the release.
void CatchEndingSignals() noexcept;
// Puts back the actions that CatchEndingSignals found.
void ReleaseEndingSignals() noexcept;

// From now on the handler deletes `name`, relative to the folder descriptor `dir` (or AT_FDCWD),
// while it holds the file open as `fd`: one file at a time, replacing the one armed before. False,
// with nothing armed, when the name is longer than a path can be or `fd` cannot be examined.
bool ArmDeletion(int dir, const char* name, int fd) noexcept;
// Nothing is deleted any more.
void DisarmDeletion() noexcept;

// Blocks the ending signals from this call until LetEndingSignalsGo, for a step whose handler is
// armed by a later call: the product's CreateFile holds them from before it empties or creates a
// file until DeleteOnInterruption has armed the deletion of that very file, so that a signal
// which comes meanwhile deletes the new file and never leaves it cut. A second hold before the
// release adds nothing.
void HoldEndingSignals() noexcept;
// Ends the hold, if there is one: a signal that came during it is taken now.
void LetEndingSignalsGo() noexcept;

// Blocks the ending signals for its lifetime: a step and the arming or disarming that belongs to
// it (a create and its arming, a rename and its disarming) happen for the handler as one.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() noexcept;
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace platform::signals
