// Reading and writing the directory and trailer of appended resources, with every offset checked
// against the file before it is used.
#include "platform/posix/appended_resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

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

void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A name field: zero-terminated within its width, and not empty.
bool SoundName(const std::uint8_t* field) {
  return field[0] != 0 && std::memchr(field, 0, NameFieldSize) != nullptr;
}

void PutName(std::vector<std::uint8_t>& out, const std::string& text) {
  if (text.empty() || text.size() >= NameFieldSize || text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a resource type or name of 1 to " +
                                std::to_string(NameFieldSize - 1) + " characters: '" + text + "'");
  }
  for (const char c : text) {
    out.push_back(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
  }
  out.insert(out.end(), NameFieldSize - text.size(), 0);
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

void Append(std::vector<std::uint8_t>& image, const std::vector<Resource>& resources) {
  if (resources.size() > MaxEntries) throw std::invalid_argument("too many resources");
  const std::uint64_t imageSize = image.size();
  std::vector<std::uint8_t> directory;
  for (const Resource& r : resources) {
    image.resize((image.size() + DataAlignment - 1) / DataAlignment * DataAlignment, 0);
    PutName(directory, r.type);
    PutName(directory, r.name);
    Put(directory, image.size(), 8);
    Put(directory, r.data.size(), 8);
    image.insert(image.end(), r.data.begin(), r.data.end());
  }
  const std::uint64_t directoryOffset = image.size();
  image.insert(image.end(), directory.begin(), directory.end());
  image.insert(image.end(), TrailerMagic, TrailerMagic + sizeof TrailerMagic);
  Put(image, resources.size(), 4);
  Put(image, 0, 4);
  Put(image, directoryOffset, 8);
  Put(image, imageSize, 8);
}

}  // namespace platform::appended
