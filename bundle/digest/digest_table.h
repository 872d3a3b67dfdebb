// The digests of a Windows pre-installer's rows: the resource PREINSTALLER/DIGESTS beside the
// rows, written by hzl bundle (bundle/containers/windows_container.cpp) and read by hzl and by
// the stub (platform/win32/resources.cpp), which links nothing else of the bundle library. Its
// bytes, numbers little-endian:
//   Magic[4] count:u32 | count entries of EntrySize bytes: name[NameSize] crc32c:u32
// where name is the row's resource name as stored (upper case, "TEST1"), padded with zero bytes,
// at least one of which ends it, and crc32c the CRC-32C (crc32c.h) of the row's resource bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bundle::digest_table {

inline constexpr char ResourceType[] = "PREINSTALLER";  // the stub's own type, beside its mark
inline constexpr char ResourceName[] = "DIGESTS";
inline constexpr char Magic[4] = {'H', 'Z', 'L', 'C'};
inline constexpr std::size_t HeaderSize = 8;
inline constexpr std::size_t NameSize = 16;
inline constexpr std::size_t EntrySize = NameSize + 4;

inline std::uint32_t LittleU32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// The number of entries of a whole table of `size` bytes, or -1 when it is none: too short, of
// another magic, or counting other than the entries its size holds.
inline long EntryCount(const std::uint8_t* table, std::size_t size) {
  if (table == nullptr || size < HeaderSize) return -1;
  for (std::size_t i = 0; i < sizeof Magic; ++i) {
    if (table[i] != static_cast<std::uint8_t>(Magic[i])) return -1;
  }
  const std::uint32_t count = LittleU32(table + 4);
  if ((size - HeaderSize) % EntrySize != 0 || (size - HeaderSize) / EntrySize != count) return -1;
  return static_cast<long>(count);
}

// Entry i's name field (NameSize bytes, not necessarily ended by a zero) and digest.
inline const std::uint8_t* EntryName(const std::uint8_t* table, std::size_t i) {
  return table + HeaderSize + i * EntrySize;
}
inline std::uint32_t EntryDigest(const std::uint8_t* table, std::size_t i) {
  return LittleU32(EntryName(table, i) + NameSize);
}

// True when the field holds `name` (compared without regard to ASCII case) and a zero behind it.
inline bool NameIs(const std::uint8_t* field, const char* name) {
  std::size_t i = 0;
  for (; i < NameSize && name[i] != '\0'; ++i) {
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    if (upper(field[i]) != upper(static_cast<unsigned char>(name[i]))) return false;
  }
  return i < NameSize && field[i] == 0;
}

// The digest of row `name` in a table of `size` bytes: true and `digest` set when the table is
// whole and holds the name once; false when it is not whole, lacks the name or holds it twice.
inline bool Find(const std::uint8_t* table, std::size_t size, const char* name,
                 std::uint32_t& digest) {
  const long count = EntryCount(table, size);
  bool found = false;
  for (long i = 0; i < count; ++i) {
    if (!NameIs(EntryName(table, static_cast<std::size_t>(i)), name)) continue;
    if (found) return false;
    found = true;
    digest = EntryDigest(table, static_cast<std::size_t>(i));
  }
  return found;
}

}  // namespace bundle::digest_table
