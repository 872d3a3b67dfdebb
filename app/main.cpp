// The pre-installer's entry: the main sequence under the top-level error handler, which ends every
// failed run with the error box and exit code 1, also a run that has used up its memory.
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>

#include "app/error_report.h"
#include "app/main_sequence.h"
#include "platform/platform.h"

namespace {

// The state of the top-level handler, one per process.
//
// reportArena: storage that the loader provides with the program, for the report of a run that
// ends because memory ran out. Such a run may have no heap left at all: raising the error fails
// (the exception object comes from the heap, which ends in std::terminate), and so would every
// string of the report. Once the run is ending, allocations the heap refuses are cut from the
// arena, front to back, and never given back. arenaUsed: the bytes of it handed out.
// ending: set once the run ends, by the report or by the orderly exit; a failure after that (the
// report itself failed) ends the process at once with exit code 1.
constexpr std::size_t kReportArena = 32 * 1024;
alignas(std::max_align_t) unsigned char reportArena[kReportArena];
std::size_t arenaUsed = 0;
bool ending = false;

void* FromReportArena(std::size_t size) {
  constexpr std::size_t align = alignof(std::max_align_t);
  const std::size_t rounded = (size + align - 1) / align * align;
  if (!ending || rounded < size || rounded > kReportArena - arenaUsed) return nullptr;
  void* block = reportArena + arenaUsed;
  arenaUsed += rounded;
  return block;
}

bool InReportArena(const void* block) {
  const auto* byte = static_cast<const unsigned char*>(block);
  return byte >= reportArena && byte < reportArena + kReportArena;
}

// Shows the box for `error` (none: the exception object found no memory) and exits with 1.
[[noreturn]] void EndWithReport(std::exception_ptr error) {
  if (ending) std::_Exit(1);
  ending = true;
  try {
    if (error) {
      app::ShowErrorReport(error);
    } else {
      app::ShowErrorReport(app::OutOfMemoryFacts());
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

// The program's own allocation functions: those of the library, but with the report arena behind
// the heap once the run is ending. The array and sized forms of the library call these.
void* operator new(std::size_t size) {
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    if (void* block = FromReportArena(size)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* block) noexcept {
  if (!InReportArena(block)) std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

int main() {
  std::set_terminate(OnTerminate);
  try {
    app::RunMainSequence();
  } catch (...) {
    EndWithReport(std::current_exception());
  }
  ending = true;
  platform::ExitProcess(0);
}
