// The pre-installer's entry, and its allocation functions, which keep room for the error report
// of a run that has used up its memory.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "app/top_level.h"

namespace {

// reportArena: storage that the loader provides with the program, for the report of a run that
// ends because memory ran out. Such a run may have no heap left at all, and the report's strings
// would find no room. Once the run is ending, allocations that the heap refuses are cut from the
// arena, front to back, and never given back. arenaUsed: the bytes of it handed out.
constexpr std::size_t kReportArena = 32 * 1024;
alignas(std::max_align_t) unsigned char reportArena[kReportArena];
std::size_t arenaUsed = 0;

void* FromReportArena(std::size_t size) {
  constexpr std::size_t align = alignof(std::max_align_t);
  const std::size_t rounded = (size + align - 1) / align * align;
  if (!app::RunIsEnding() || rounded < size || rounded > kReportArena - arenaUsed) return nullptr;
  void* block = reportArena + arenaUsed;
  arenaUsed += rounded;
  return block;
}

bool InReportArena(const void* block) {
  const auto* byte = static_cast<const unsigned char*>(block);
  return byte >= reportArena && byte < reportArena + kReportArena;
}

}  // namespace

// The library's allocation functions with the report arena behind the heap. The array, sized and
// non-throwing forms of the library call these. None returns without memory: when the heap and
// the arena refuse, the run ends for lack of memory, with the report while it can still be shown
// (which then takes its strings from the arena), at once when the run was already ending.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  if (void* block = FromReportArena(size)) return block;
  app::EndForLackOfMemory();
}

void operator delete(void* block) noexcept {
  if (!InReportArena(block)) std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

int main() {
  app::RunPreinstaller();
}
