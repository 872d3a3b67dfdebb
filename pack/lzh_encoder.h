// The coding half of the packer: turns literals and matches into the LZHUF bit stream through the
// adaptive model that the decoder uses, evolving it symbol by symbol exactly as the decoder will.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "expand/lzh_distance_code.h"
#include "pack/adaptive_model.h"
#include "pack/bit_writer.h"

namespace pack {

class LzhEncoder {
 public:
  // The stream's bytes go to `write` as they are made.
  explicit LzhEncoder(WriteFn write) : bits_(std::move(write)) {}

  void Literal(std::uint8_t byte) { Symbol(byte); }

  // A match of `length` (3-60) bytes whose copy starts `distance` + 1 bytes back (0-4095).
  void Match(int length, int distance) {
    Symbol(length + expand::MatchSymbolBias);
    const unsigned high = static_cast<unsigned>(distance) >> 6;
    bits_.Put(expand::DistanceCode.Code[high], expand::DistanceCode.CodeLength[high]);
    bits_.Put(static_cast<unsigned>(distance) & 63, 6);
  }

  // The model in the state the next symbol will be coded with.
  const AdaptiveModel& Model() const { return model_; }

  // Writes the rest of the stream, padded to whole bytes. The encoder is spent afterwards.
  void Finish() { bits_.Finish(); }

 private:
  void Symbol(int symbol) {
    int length;
    const std::uint32_t code = model_.Code(symbol, length);
    bits_.Put(code, length);
    model_.Update(symbol, length);
  }

  AdaptiveModel model_;
  BitWriter bits_;
};

// Bits taken by the distance code of `distance` (0-4095): the prefix code of its upper 6 bits
// and its 6 lower bits.
constexpr int DistanceBits(int distance) {
  return expand::DistanceCodeLengthOf(distance >> 6) + 6;
}

}  // namespace pack
