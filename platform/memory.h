// The memory manager through which the expansion obtains its tables and buffers.
// In builds with tests (PREINSTALLER_TEST_HOOKS) the tests replace it to make an allocation or a
// release fail on demand; elsewhere it is the C heap and nothing can replace it.
#pragma once

#include <cstddef>

namespace platform {

// Obtains a block of `size` bytes; raises std::bad_alloc when it cannot.
void* GetMem(std::size_t size);

// Releases a block from GetMem (null is ignored). Returns false when the memory manager
// reports a failure; the standard heap never does, a test's manager may.
bool FreeMem(void* block);

#ifdef PREINSTALLER_TEST_HOOKS

struct MemoryManager {
  void* (*get)(std::size_t size);  // returns null for "no memory"
  bool (*free)(void* block);
};

// Installs `manager` and returns the one it replaces. For tests.
MemoryManager SetMemoryManager(MemoryManager manager);

#endif

}  // namespace platform
