// The functions through which the C++ library's headers raise their errors, in programs that
// link the runtime statically. libstdc++ keeps them all in one object that also brings
// <stdexcept>, a second (copy-on-write) std::string and std::random_device: more than the
// pre-installer's own code. These raise the same errors with lighter classes. Every one that the
// headers call must be here: the first one missing silently pulls the library's object in again
// (the link keeps these definitions and takes the rest from it), which the Windows release checks
// find in the link map.
#include <bits/functexcept.h>

#include <exception>
#include <new>

namespace {

// A fault of the program itself (an index or a length out of range): reported with the
// library's text, which names the function.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

namespace std {

void __throw_bad_alloc() {
  throw bad_alloc();
}

void __throw_bad_array_new_length() {
  throw bad_array_new_length();
}

// A size beyond what a container can hold: no memory will ever satisfy it.
void __throw_length_error(const char*) {
  throw bad_alloc();
}

void __throw_logic_error(const char* text) {
  throw LibraryError(text);
}

void __throw_invalid_argument(const char* text) {
  throw LibraryError(text);
}

void __throw_out_of_range(const char* text) {
  throw LibraryError(text);
}

// The library's text is a format; its arguments are left out.
void __throw_out_of_range_fmt(const char* format, ...) {
  throw LibraryError(format);
}

}  // namespace std
