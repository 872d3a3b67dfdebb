// Which mapping of the process holds an address, from /proc/self/maps: for the tests that check
// that a resource is used where the executable's file is mapped, read only, never copied.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

struct Mapping {
  std::string file;         // the mapped file; empty for an anonymous mapping, "?" for none
  std::string permissions;  // as the kernel shows them: "r--p", "r-xp" ...
};

inline Mapping MappingOf(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    const auto dash = range.find('-');
    const auto begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const auto end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (at >= begin && at < end) return {path, perms};
  }
  return {"?", ""};
}

}  // namespace testing_support
