// Reading and writing the header of a compressed file.
#include "expand/hzl_format.h"

#include <algorithm>

namespace expand {

std::vector<std::uint8_t> MakeCompressedFile(std::int32_t length,
                                             std::span<const std::uint8_t> stream) {
  const auto header = MakeHeader(length);
  std::vector<std::uint8_t> file(HeaderSize + stream.size());
  std::copy(header.begin(), header.end(), file.begin());
  std::copy(stream.begin(), stream.end(), file.begin() + HeaderSize);
  return file;
}

std::optional<CompressedFile> ParseCompressedFile(std::span<const std::uint8_t> file) {
  // The size is tested first because HeaderFieldValue reads four bytes without a bound; a file of
  // exactly 8 bytes passes with an empty Stream.
  if (file.size() < HeaderSize || HeaderFieldValue(file.data()) != CompressedMagic) {
    return std::nullopt;
  }
  // Stream is a view into the caller's bytes, which must outlive it. Length is signed: stored
  // bytes FF FF FF FF give -1.
  return CompressedFile{static_cast<std::int32_t>(HeaderFieldValue(file.data() + HeaderFieldSize)),
                        file.subspan(HeaderSize)};
}

}  // namespace expand
