// The C++ runtime's initial terminate handler, in programs that link the runtime statically.
// libstdc++'s own prints the escaped exception's demangled type through the printf family, which
// brings the demangler and a formatter into the program (more than half the size of the
// pre-installer's own code). A pre-installer has no console to print to: this one ends the process
// quietly with the exit code of a failed run. Defining it here keeps the library's from being
// linked; the Windows release checks look for it in the link map all the same.
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  std::_Exit(1);
}

}  // namespace __gnu_cxx
