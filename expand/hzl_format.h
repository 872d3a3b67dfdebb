// The compressed-file format: an 8-byte header, the signature "!HZL" and the expanded length, each
// 32-bit little-endian, then the LZHUF bit stream, with no checksum and no trailer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace expand {

inline constexpr std::uint32_t CompressedMagic = 0x4C5A4821;  // "!HZL" read as little-endian
inline constexpr std::size_t HeaderFieldSize = 4;
// The signature, then the expanded length (signed; below 1 gives an empty output). The bit stream
// begins here.
inline constexpr std::size_t HeaderSize = 2 * HeaderFieldSize;

// The value of a header field from its HeaderFieldSize bytes.
constexpr std::uint32_t HeaderFieldValue(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The header of a file whose stream expands to `length` bytes.
constexpr std::array<std::uint8_t, HeaderSize> MakeHeader(std::int32_t length) {
  std::array<std::uint8_t, HeaderSize> header{};
  const std::uint32_t fields[] = {CompressedMagic, static_cast<std::uint32_t>(length)};
  for (std::size_t i = 0; i < HeaderSize; ++i) {
    header[i] =
        static_cast<std::uint8_t>(fields[i / HeaderFieldSize] >> (8 * (i % HeaderFieldSize)));
  }
  return header;
}

// A whole compressed file: the header for `length`, then `stream`.
std::vector<std::uint8_t> MakeCompressedFile(std::int32_t length,
                                             std::span<const std::uint8_t> stream);

// A compressed file in memory, taken apart.
struct CompressedFile {
  std::int32_t Length;                   // the expanded length as stored
  std::span<const std::uint8_t> Stream;  // everything behind the header
};

// Takes `file` apart; nothing when it is shorter than a header or lacks the signature.
std::optional<CompressedFile> ParseCompressedFile(std::span<const std::uint8_t> file);

}  // namespace expand
