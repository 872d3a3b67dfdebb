// The memory manager through which the expansion obtains its tables and buffers.
// Tests replace it to make an allocation or a release fail on demand.
#pragma once

#include <cstddef>

namespace platform {

// Obtains a block of `size` bytes; raises std::bad_alloc when it cannot.
void* GetMem(std::size_t size);

// Releases a block from GetMem (null is ignored). Returns false when the memory manager
// reports a failure; the standard heap never does, a test's manager may.
bool FreeMem(void* block);

struct MemoryManager {
  void* (*get)(std::size_t size);  // returns null for "no memory"
  bool (*free)(void* block);
};

// Installs `manager` and returns the one it replaces. For tests.
MemoryManager SetMemoryManager(MemoryManager manager);

}  // namespace platform
