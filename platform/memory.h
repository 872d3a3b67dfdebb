// The memory manager through which the expansion obtains its tables and buffers.
// In builds with tests (PREINSTALLER_TEST_HOOKS) the tests replace it to make an allocation or a
// release fail on demand; elsewhere it is the C heap and nothing can replace it.
#pragma once

#include <cstddef>

namespace platform {

// Obtains a block of `size` bytes; null when it cannot, which the caller reports.
void* GetMem(std::size_t size);

// Releases a block from GetMem (null is ignored). Returns false when the memory manager
// reports a failure; the standard heap never does, a test's manager may.
bool FreeMem(void* block);

// Ends the run for lack of memory where no error can be returned (an allocation of the C++
// library that failed): in the pre-installer the EOutOfMemory report and exit code 1. Defined by
// the program that links the lighter runtime (platform/runtime), which calls it.
[[noreturn]] void EndForLackOfMemory();

#ifdef PREINSTALLER_TEST_HOOKS

struct MemoryManager {
  void* (*get)(std::size_t size);  // returns null for "no memory"
  bool (*free)(void* block);
};

// Installs `manager` and returns the one it replaces. For tests.
MemoryManager SetMemoryManager(MemoryManager manager);

#endif

}  // namespace platform
