// Replaces the library's operator new and delete for the test program that links this file.
#include "tests/support/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace testing_support {
namespace {

AllocationFaults faults;
int liveBlocks = 0;

// Counts one allocation; true when it is to fail.
bool Fails(bool throughOperatorNew) {
  if (!faults.armed || (faults.exempt != nullptr && faults.exempt())) return false;
  if (throughOperatorNew && !faults.operatorNew) return false;
  const long n = ++faults.counted;
  return n == faults.failAt || (faults.persistent && n > faults.failAt);
}

void* GetBlock(std::size_t size) {
  if (Fails(false)) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) ++liveBlocks;
  return block;
}

bool FreeBlock(void* block) {
  --liveBlocks;
  std::free(block);
  return true;
}

}  // namespace

AllocationFaults& Allocations() {
  return faults;
}

platform::MemoryManager CountedMemoryManager() {
  return {GetBlock, FreeBlock};
}

int LiveBlocks() {
  return liveBlocks;
}

}  // namespace testing_support

void* operator new(std::size_t size) {
  if (testing_support::Fails(true)) {
    if (testing_support::faults.outOfMemory != nullptr) testing_support::faults.outOfMemory();
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
