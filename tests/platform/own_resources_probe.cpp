// Test program for the resources of the own file, run by resources_test.cpp in conditions a
// test program cannot set up for itself once it has looked up a resource: without /proc, under an
// address-space limit, with its file replaced while it runs. It carries rows of its own.
//   own_resources_probe [--limit-mapping] [--wait] FOLDER NAME...
// Prints "module <own file name>", then for each NAME "found NAME SIZE" (its bytes written to
// FOLDER/NAME) or "missing NAME"; for an error raised instead, "error CLASS MESSAGE", exit 1.
// --limit-mapping sets an address-space limit below what a mapping of the own file needs, but
// with room for everything else; --wait reads a line from standard input before the lookups.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/errors.h"
#include "platform/platform.h"

namespace {

// The process's address space now, in bytes (VmSize).
rlim_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  std::string key;
  rlim_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmSize:" && status >> kilobytes) return kilobytes * 1024;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  bool limit = false, wait = false;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    limit = limit || option == "--limit-mapping";
    wait = wait || option == "--wait";
  }
  if (i >= argc) return 2;
  const std::string folder = argv[i++];
  std::cout << "module " << platform::GetModuleFileName() << std::endl;
  if (limit) {
    struct stat own {};
    if (::stat(platform::GetModuleFileName().c_str(), &own) != 0) return 3;
    const rlim_t space = AddressSpace() + static_cast<rlim_t>(own.st_size) / 2;
    const rlimit l = {space, space};
    if (space == 0 || ::setrlimit(RLIMIT_AS, &l) != 0) return 3;
  }
  if (wait) {
    std::string line;
    std::getline(std::cin, line);
  }
  for (; i < argc; ++i) {
    const platform::ResourceHandle found = platform::FindResource(argv[i], "FILE");
    if (found == nullptr) {
      if (const platform::Error e = platform::DescribeResourceRefusal(argv[i])) {
        std::cout << "error " << e.ClassName << " " << e.Message << std::endl;
        return 1;
      }
      std::cout << "missing " << argv[i] << std::endl;
      continue;
    }
    const std::uint32_t size = platform::SizeofResource(found);
    std::cout << "found " << argv[i] << " " << size << std::endl;
    std::ofstream out(folder + "/" + argv[i], std::ios::binary);
    out.write(static_cast<const char*>(platform::LockResource(platform::LoadResource(found))),
              size);
  }
  return 0;
}
