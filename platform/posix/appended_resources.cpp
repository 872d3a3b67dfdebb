// Reading the directory and trailer of appended resources, with every offset checked against the
// file before it is used. The writing is in appended_resources_append.cpp, so that a program
// that only reads them links none of it.
#include "platform/posix/appended_resources.h"

#include <cstring>

namespace platform::appended {
namespace {

std::uint64_t ReadLittle(const std::uint8_t* at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

std::uint64_t Read64(const std::uint8_t* at) {
  return ReadLittle(at, 8);
}

std::uint32_t Read32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(ReadLittle(at, 4));
}

// A name field: zero-terminated within its width, and not empty.
bool SoundName(const std::uint8_t* field) {
  return field[0] != 0 && std::memchr(field, 0, NameFieldSize) != nullptr;
}

struct Trailer {
  std::uint32_t count;
  std::uint64_t directoryOffset;
  std::uint64_t imageSize;
};

// The trailer, once its fields agree with each other and with the file's size.
bool ReadTrailer(const std::uint8_t* file, std::size_t size, Trailer& t) {
  if (!HasTrailer(file, size)) return false;
  const std::uint8_t* at = file + size - TrailerSize;
  t.count = Read32(at + 8);
  t.directoryOffset = Read64(at + 16);
  t.imageSize = Read64(at + 24);
  const std::uint64_t directoryEnd = size - TrailerSize;
  return Read32(at + 12) == 0 && t.count <= MaxEntries && t.imageSize <= t.directoryOffset &&
         t.directoryOffset <= directoryEnd &&
         directoryEnd - t.directoryOffset == std::uint64_t{t.count} * EntrySize;
}

}  // namespace

bool HasTrailer(const std::uint8_t* file, std::size_t size) {
  return size >= TrailerSize &&
         std::memcmp(file + size - TrailerSize, TrailerMagic, sizeof TrailerMagic) == 0;
}

std::size_t ImageSize(const std::uint8_t* file, std::size_t size) {
  Trailer t;
  return ReadTrailer(file, size, t) ? static_cast<std::size_t>(t.imageSize) : size;
}

std::vector<Entry> ReadDirectory(const std::uint8_t* file, std::size_t size) {
  Trailer t;
  if (!ReadTrailer(file, size, t)) return {};
  std::vector<Entry> entries;
  entries.reserve(t.count);
  for (std::uint32_t i = 0; i < t.count; ++i) {
    const std::uint8_t* at = file + t.directoryOffset + std::uint64_t{i} * EntrySize;
    const std::uint64_t offset = Read64(at + 2 * NameFieldSize);
    const std::uint64_t length = Read64(at + 2 * NameFieldSize + 8);
    // The data lies between the image and the directory.
    if (!SoundName(at) || !SoundName(at + NameFieldSize) || offset < t.imageSize ||
        offset > t.directoryOffset || length > t.directoryOffset - offset) {
      return {};
    }
    entries.push_back({reinterpret_cast<const char*>(at),
                       reinterpret_cast<const char*>(at + NameFieldSize), file + offset,
                       file + offset + length});
  }
  return entries;
}

}  // namespace platform::appended
