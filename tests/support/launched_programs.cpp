// The child subreaper of launched_programs.h.
#include "tests/support/launched_programs.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>

namespace testing_support {

void AdoptLaunchedPrograms() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void WaitForLaunchedPrograms() {
  for (;;) {
    if (::waitpid(-1, nullptr, 0) > 0) continue;
    if (errno != EINTR) return;  // ECHILD: none left
  }
}

}  // namespace testing_support
