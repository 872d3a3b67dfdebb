// Writing appended resources behind an image: hzl bundle's side of appended_resources.h.
#include <cctype>
#include <stdexcept>

#include "platform/posix/appended_resources.h"

namespace platform::appended {
namespace {

void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // Shifting takes the lowest byte first whatever the machine's byte order: 0x1234 in 4 bytes
  // becomes 34 12 00 00.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutName(std::vector<std::uint8_t>& out, const std::string& text) {
  // A text of 16 characters would leave no room for the terminating zero, and a zero inside would
  // cut the text short for the reader.
  if (text.empty() || text.size() >= NameFieldSize || text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a resource type or name of 1 to " +
                                std::to_string(NameFieldSize - 1) + " characters: '" + text + "'");
  }
  for (const char c : text) {
    out.push_back(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
  }
  // Fills the field to its exact width, since the reader finds entries by fixed steps: 6
  // characters get 10 zeros.
  out.insert(out.end(), NameFieldSize - text.size(), 0);
}

}  // namespace

void Append(std::vector<std::uint8_t>& image, const std::vector<Resource>& resources) {
  if (resources.size() > MaxEntries) throw std::invalid_argument("too many resources");
  // Taken before any padding, so that ImageSize later gives the length of the bare image.
  const std::uint64_t imageSize = image.size();
  std::vector<std::uint8_t> directory;
  for (const Resource& r : resources) {
    // Rounds up to the next multiple of 16, so 100 becomes 112 and 112 stays; it must precede the
    // Put of the offset, which records where the data starts.
    image.resize((image.size() + DataAlignment - 1) / DataAlignment * DataAlignment, 0);
    PutName(directory, r.type);
    PutName(directory, r.name);
    Put(directory, image.size(), 8);
    Put(directory, r.data.size(), 8);
    image.insert(image.end(), r.data.begin(), r.data.end());
  }
  // The directory follows the last data unpadded; ReadTrailer requires it to end exactly where the
  // trailer begins.
  const std::uint64_t directoryOffset = image.size();
  image.insert(image.end(), directory.begin(), directory.end());
  image.insert(image.end(), TrailerMagic, TrailerMagic + sizeof TrailerMagic);
  Put(image, resources.size(), 4);
  Put(image, 0, 4);
  Put(image, directoryOffset, 8);
  Put(image, imageSize, 8);
}

}  // namespace platform::appended
