// The top-level error handler, also for the errors that the library cannot raise for lack of
// memory and ends in std::terminate.
#include "app/top_level.h"

#include <cstdlib>
#include <exception>

#include "app/error_report.h"
#include "app/main_sequence.h"
#include "platform/platform.h"

namespace app {
namespace {

// Set once the run ends, by the report or by the orderly exit; a failure after that (the report
// itself failed, or an exit procedure) ends the process at once with exit code 1.
bool ending = false;

// Shows the box for `error` (none: the exception object found no memory) and exits with 1.
[[noreturn]] void EndWithReport(std::exception_ptr error) {
  if (ending) std::_Exit(1);
  ending = true;
  try {
    if (error) {
      ShowErrorReport(error);
    } else {
      ShowErrorReport(OutOfMemoryFacts());
    }
  } catch (...) {
    // Not even the report could be shown: the exit code alone tells of the failure.
  }
  platform::ExitProcess(1);
}

// std::terminate: an error that could not be raised or handled. Without an active exception it
// is one whose exception object found no memory, the one way this program gets there with none.
[[noreturn]] void OnTerminate() {
  EndWithReport(std::current_exception());
}

}  // namespace

void RunPreinstaller() {
  std::set_terminate(OnTerminate);
  try {
    RunMainSequence();
  } catch (...) {
    EndWithReport(std::current_exception());
  }
  ending = true;
  platform::ExitProcess(0);
}

bool RunIsEnding() {
  return ending;
}

}  // namespace app
