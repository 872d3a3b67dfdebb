// The resources of a Windows executable (PE32 or PE32+), read from its resource section and
// written into a new one: what hzl bundle needs to add the bundle's rows to a stub as the resource
// compiler would have placed them. Works on the file's bytes in memory; nothing here is tied to
// the system hzl runs on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hzl::pe {

// A type or name of a resource directory: a number, or a string, which directories keep in UTF-16
// and the lookup compares without regard to case.
struct Key {
  bool isName = false;
  std::uint32_t id = 0;  // when !isName
  std::u16string name;   // when isName
};

// Named keys come before numbered ones; names in the order of their code units, numbers rising:
// the order the resource directory's binary search needs.
bool operator<(const Key& a, const Key& b);
bool operator==(const Key& a, const Key& b);

// A key for an ASCII name, upper-cased as the resource compiler stores it.
Key NameKey(const std::string& name);

struct Resource {
  Key type;
  Key name;
  std::uint32_t language = 0;
  std::uint32_t codePage = 0;
  std::vector<std::uint8_t> data;
  // Where the image already holds `data` (set by ReadResources), or 0: WithResources points a
  // resource with an address there instead of copying its bytes.
  std::uint32_t imageRva = 0;
};

// The file is not an executable this code can change; the message says why.
class PeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the file starts as a Windows executable does ("MZ").
bool LooksLikePe(const std::vector<std::uint8_t>& file);

// Every resource of the executable, in directory order. Raises PeError when the file is not a
// PE32 or PE32+ image or its resource directory is damaged.
std::vector<Resource> ReadResources(const std::vector<std::uint8_t>& file);

// The executable with a new resource section holding the directory of exactly `resources` (sorted
// as directories are; one type, name and language at most once) and the bytes of those without
// an imageRva, laid out after every other section in the file and in memory, with the data
// directory, the section table, the image size, the size of initialised data and the header
// checksum updated. The former resource section stays where it is: the resources read from
// `file` keep their bytes there, only its directory is no longer used. Raises PeError when the
// headers leave no room for another section.
std::vector<std::uint8_t> WithResources(const std::vector<std::uint8_t>& file,
                                        std::vector<Resource> resources);

// The header checksum of an image: the 16-bit one's-complement sum of the file with the checksum
// field taken as zero, plus the file's length.
std::uint32_t Checksum(const std::vector<std::uint8_t>& file);

}  // namespace hzl::pe
