// The pre-installer's entry: the main sequence under the top-level error handler.
#include <exception>

#include "app/error_report.h"
#include "app/main_sequence.h"
#include "platform/platform.h"

int main() {
  try {
    app::RunMainSequence();
  } catch (...) {
    app::ShowErrorReport(std::current_exception());
    platform::ExitProcess(1);
  }
  platform::ExitProcess(0);
}
