// The allocation functions of a fault-sweep test program (linking this replaces operator new and
// delete): they count the allocations that the code under test makes, through operator new and
// through the platform's memory manager, and fail the chosen one, or every one from it on.
#pragma once

#include "platform/memory.h"

namespace testing_support {

// While `armed`, every allocation is counted, except those made while `exempt` (if set) says so
// and, without `operatorNew`, those through operator new; the one numbered `failAt` fails, and
// with `persistent` every later one too, as when memory has run out for good. A failed operator
// new calls `outOfMemory`, which does not return (the product's end for lack of memory, as the
// stub's own operator new does); without it, it raises std::bad_alloc.
struct AllocationFaults {
  bool armed = false;
  bool persistent = false;
  long failAt = 0;
  long counted = 0;
  bool (*exempt)() = nullptr;
  bool operatorNew = true;
  void (*outOfMemory)() = nullptr;
};

AllocationFaults& Allocations();

// A memory manager whose blocks are counted and failed with the others; `LiveBlocks` is the
// number it has handed out and not got back.
platform::MemoryManager CountedMemoryManager();
int LiveBlocks();

}  // namespace testing_support
