// The functions through which the C++ library's headers raise their errors, in the pre-installer,
// which is built without exceptions: none of them raises. A failed allocation, or a size beyond
// what a container can hold (no memory will ever satisfy it), ends the run for lack of memory,
// with the EOutOfMemory report; a fault of the program itself (an index or a length out of range)
// ends it with exit code 1. libstdc++ keeps its own versions in one object that also brings
// <stdexcept>, a second (copy-on-write) std::string and std::random_device, and they raise: every
// one that the headers call must be here, since the first one missing silently pulls the
// library's object in again (the Windows release checks find it in the link map).
#include <bits/functexcept.h>

#include <cstdlib>

#include "platform/memory.h"

namespace {

[[noreturn]] void EndForFault() {
  std::_Exit(1);
}

}  // namespace

namespace std {

void __throw_bad_alloc() {
  platform::EndForLackOfMemory();
}

void __throw_bad_array_new_length() {
  platform::EndForLackOfMemory();
}

void __throw_length_error(const char*) {
  platform::EndForLackOfMemory();
}

void __throw_logic_error(const char*) {
  EndForFault();
}

void __throw_invalid_argument(const char*) {
  EndForFault();
}

void __throw_out_of_range(const char*) {
  EndForFault();
}

void __throw_out_of_range_fmt(const char*, ...) {
  EndForFault();
}

// An empty std::function called (the Windows backend's temporary-folder request is one).
void __throw_bad_function_call() {
  EndForFault();
}

}  // namespace std
