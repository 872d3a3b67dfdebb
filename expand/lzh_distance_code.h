// The fixed prefix code for the upper 6 bits of a match distance, as lookup tables for the decoder
// (indexed by the next 8 stream bits) and as codes for the packer (indexed by the upper 6 bits).
// A distance takes L + 6 bits: the L-bit code of its upper 6 bits, then its lower 6 bits.
#pragma once

#include <array>
#include <cstdint>

namespace expand {

// Code length of the upper 6 bits v: 3 for 0, 4 for 1-3, 5 for 4-11, 6 for 12-23, 7 for 24-47,
// 8 for 48-63. Codes are canonical: assigned in increasing order of v.
constexpr int DistanceCodeLengthOf(int v) {
  return v < 1 ? 3 : v < 4 ? 4 : v < 12 ? 5 : v < 24 ? 6 : v < 48 ? 7 : 8;
}

struct DistanceCodeTables {
  std::array<std::uint8_t, 256> High{};    // DistanceHighTable: upper 6 bits for a leading byte
  std::array<std::uint8_t, 256> Length{};  // DistanceLengthTable: code length for a leading byte
  std::array<std::uint8_t, 64> Code{};     // code of the upper 6 bits, right-aligned
  std::array<std::uint8_t, 64> CodeLength{};
};

constexpr DistanceCodeTables MakeDistanceCodeTables() {
  DistanceCodeTables t;
  unsigned code = 0;
  int previous = DistanceCodeLengthOf(0);
  for (int v = 0; v < 64; ++v) {
    const int length = DistanceCodeLengthOf(v);
    if (v > 0) code = (code + 1) << (length - previous);
    previous = length;
    t.Code[v] = static_cast<std::uint8_t>(code);
    t.CodeLength[v] = static_cast<std::uint8_t>(length);
    const unsigned first = code << (8 - length);
    for (unsigned e = 0; e < (1u << (8 - length)); ++e) {
      t.High[first + e] = static_cast<std::uint8_t>(v);
      t.Length[first + e] = static_cast<std::uint8_t>(length);
    }
  }
  return t;
}

inline constexpr DistanceCodeTables DistanceCode = MakeDistanceCodeTables();
inline constexpr const std::array<std::uint8_t, 256>& DistanceHighTable = DistanceCode.High;
inline constexpr const std::array<std::uint8_t, 256>& DistanceLengthTable = DistanceCode.Length;

static_assert(DistanceCode.High[0x57] == 4 && DistanceCode.Length[0x57] == 5);
static_assert(DistanceCode.High[255] == 63 && DistanceCode.Code[63] == 0xFF);

}  // namespace expand
