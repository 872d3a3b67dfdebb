// The resources that `hzl bundle` appends behind a linked ELF image: the data, a directory of
// entries and a fixed trailer at the very end of the file that says where the directory is. The
// POSIX backend reads them through a read-only mapping of its own file; hzl writes them. Nothing
// here touches a file: both sides work on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::appended {

// Layout, all numbers little-endian:
//   the image | data of each entry, each starting at a multiple of DataAlignment | directory:
//   Count entries of EntrySize bytes | trailer of TrailerSize bytes, ending the file.
// Entry:   type[NameFieldSize] name[NameFieldSize] offset:u64 size:u64
//          (type and name upper case, padded with zero bytes, at least one of which ends them;
//          offset counted from the start of the file)
// Trailer: TrailerMagic[8] count:u32 zero:u32 directoryOffset:u64 imageSize:u64
inline constexpr char TrailerMagic[8] = {'H', 'Z', 'L', '-', 'R', 'E', 'S', '1'};
inline constexpr std::size_t NameFieldSize = 16;
inline constexpr std::size_t EntrySize = 2 * NameFieldSize + 16;
inline constexpr std::size_t TrailerSize = 32;
inline constexpr std::size_t DataAlignment = 16;
// More entries than this is a damaged directory, not a bundle.
inline constexpr std::uint32_t MaxEntries = 4096;

struct Entry {
  const char* type;  // into the file's bytes, zero-terminated
  const char* name;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// True when `file` ends with a trailer, whether or not the directory behind it is sound.
bool HasTrailer(const std::uint8_t* file, std::size_t size);

// The size of the image in front of the appended resources: `size` when there are none.
std::size_t ImageSize(const std::uint8_t* file, std::size_t size);

// The entries of the directory of `file`, in the order they were written; empty when the file has
// no trailer or when anything in the trailer or directory points outside the file, overlaps the
// directory or lacks its terminating zero byte.
std::vector<Entry> ReadDirectory(const std::uint8_t* file, std::size_t size);

struct Resource {
  std::string type;  // at most NameFieldSize - 1 characters; stored upper case
  std::string name;
  std::vector<std::uint8_t> data;
};

// Appends `resources` with their directory and trailer to `image`, which must carry none yet.
// Raises std::invalid_argument for a type or name that does not fit its field, or is empty.
void Append(std::vector<std::uint8_t>& image, const std::vector<Resource>& resources);

}  // namespace platform::appended
