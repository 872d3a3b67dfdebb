// The memory manager: the C heap, replaceable for fault injection in builds with tests.
#include "platform/memory.h"

#include <cstdlib>

namespace platform {
namespace {

void* HeapGet(std::size_t size) {
  // malloc(0) may return null, which GetMem would take for lack of memory; asking for one byte
  // keeps an empty request from raising.
  return std::malloc(size == 0 ? 1 : size);
}

bool HeapFree(void* block) {
  std::free(block);
  return true;
}

#ifdef PREINSTALLER_TEST_HOOKS
MemoryManager current = {HeapGet, HeapFree};
#endif

}  // namespace

#ifdef PREINSTALLER_TEST_HOOKS

void* GetMem(std::size_t size) {
  return current.get(size);
}

bool FreeMem(void* block) {
  // Null counts as released without reaching the installed manager, so a test's `free` sees
  // neither a null block nor a chance to fail on one.
  return block == nullptr || current.free(block);
}

MemoryManager SetMemoryManager(MemoryManager manager) {
  MemoryManager previous = current;
  current = manager;
  return previous;
}

#else

void* GetMem(std::size_t size) {
  return HeapGet(size);
}

bool FreeMem(void* block) {
  return HeapFree(block);
}

#endif

}  // namespace platform
