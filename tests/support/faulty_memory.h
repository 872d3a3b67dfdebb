// A memory manager for the tests: counts the blocks it has handed out and not got back, and fails
// the Nth allocation or every release on request.
#pragma once

#include <cstddef>
#include <new>

#include "platform/memory.h"

namespace testing_support {

struct FaultyMemory {
  static inline int failGetAt = 0;  // 1-based count of allocations; 0 = never
  static inline bool failFree = false;
  static inline int gets = 0;
  static inline int live = 0;

  static void* Get(std::size_t size) {
    if (++gets == failGetAt) return nullptr;
    ++live;
    return ::operator new(size);
  }
  static bool Free(void* block) {
    --live;
    ::operator delete(block);
    return !failFree;
  }
  // Clears the faults and the allocation count (not `live`, which is a fact about the blocks).
  static void ClearFaults() {
    failGetAt = 0;
    failFree = false;
    gets = 0;
  }
};

// Installs FaultyMemory, with no faults and no live blocks, for the life of the object.
class ScopedFaultyMemory {
 public:
  ScopedFaultyMemory() {
    FaultyMemory::ClearFaults();
    FaultyMemory::live = 0;
    previous_ = platform::SetMemoryManager({FaultyMemory::Get, FaultyMemory::Free});
  }
  ~ScopedFaultyMemory() { platform::SetMemoryManager(previous_); }
  ScopedFaultyMemory(const ScopedFaultyMemory&) = delete;
  ScopedFaultyMemory& operator=(const ScopedFaultyMemory&) = delete;

 private:
  platform::MemoryManager previous_{};
};

}  // namespace testing_support
