// The top-level error handler, also for the failed allocations that can return no error.
#include "app/top_level.h"

#include <cstdlib>

#include "app/error_report.h"
#include "app/main_sequence.h"
#include "expand/file_expansion.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/platform.h"

namespace app {
namespace {

// Set once the run ends, by the report or by the orderly exit; a failure after that (memory ran
// out for the report itself, or in an exit procedure) ends the process at once with exit code 1.
bool ending = false;

// Shows the box for `error` and exits with 1.
[[noreturn]] void EndWithReport(const platform::Error& error) {
  if (ending) std::_Exit(1);
  ending = true;
  ShowErrorReport(error);
  platform::ExitProcess(1);
}

}  // namespace

void RunPreinstaller() {
  if (const platform::Error error = RunMainSequence()) EndWithReport(error);
  ending = true;
  platform::ExitProcess(0);
}

void EndForLackOfMemory() {
  if (ending) std::_Exit(1);
  // From here on the heap's refusals are served from the report arena (main.cpp), the error's
  // own text included.
  ending = true;
  expand::AbandonExpansion();
  ShowErrorReport(platform::OutOfMemory());
  platform::ExitProcess(1);
}

bool RunIsEnding() {
  return ending;
}

}  // namespace app

namespace platform {

// The lighter runtime's failed allocations (platform/runtime) end the run as the stub's own do.
void EndForLackOfMemory() {
  app::EndForLackOfMemory();
}

}  // namespace platform
