// The coding half of the packer: turns literals and matches into the LZHUF bit stream through the
// adaptive model that the decoder uses, evolving it symbol by symbol exactly as the decoder will.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "expand/lzh_distance_code.h"
#include "expand/lzh_model.h"
#include "pack/bit_writer.h"

namespace pack {

class LzhEncoder {
 public:
  LzhEncoder();
  LzhEncoder(const LzhEncoder&) = delete;
  LzhEncoder& operator=(const LzhEncoder&) = delete;

  void Literal(std::uint8_t byte) { Symbol(byte); }

  // A match of `length` (3-60) bytes whose copy starts `distance` + 1 bytes back (0-4095).
  void Match(int length, int distance) {
    Symbol(length + expand::MatchSymbolBias);
    const unsigned high = static_cast<unsigned>(distance) >> 6;
    bits_.Put(expand::DistanceCode.Code[high], expand::DistanceCode.CodeLength[high]);
    bits_.Put(static_cast<unsigned>(distance) & 63, 6);
  }

  // Number of bits written so far.
  std::uint64_t BitCount() const { return bits_.BitCount(); }

  // Code length in bits of every symbol in the current state of the model.
  void SymbolLengths(std::array<std::uint8_t, expand::SymbolCount>& lengths) const;

  // The stream, padded to whole bytes. The encoder is spent afterwards.
  std::vector<std::uint8_t> Finish() { return bits_.Finish(); }

  void Reserve(std::size_t bytes) { bits_.Reserve(bytes); }

 private:
  void Symbol(int symbol);

  std::vector<std::uint16_t> freq_, child_, parent_;
  expand::ModelTables model_;
  BitWriter bits_;
};

// Bits taken by the distance code of `distance` (0-4095): the prefix code of its upper 6 bits
// and its 6 lower bits.
constexpr int DistanceBits(int distance) {
  return expand::DistanceCodeLengthOf(distance >> 6) + 6;
}

}  // namespace pack
