// Bit output for the packer: bits go into each byte most significant first, the order in which
// the decoder reads them; the last byte is padded with zero bits.
#pragma once

#include <cstdint>
#include <vector>

namespace pack {

class BitWriter {
 public:
  // Appends the `count` low bits of `bits` (count 0-32), the highest of them first.
  void Put(std::uint32_t bits, int count) {
    pending_ = (pending_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
    pendingCount_ += count;
    while (pendingCount_ >= 8) {
      pendingCount_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(pending_ >> pendingCount_));
    }
  }

  // Pads the last byte with zero bits and hands over the bytes.
  std::vector<std::uint8_t> Finish() {
    if (pendingCount_ > 0) Put(0, 8 - pendingCount_);
    return std::move(out_);
  }

  void Reserve(std::size_t bytes) { out_.reserve(bytes); }

 private:
  std::vector<std::uint8_t> out_;
  // The last 0-7 bits not yet in a byte are the low pendingCount_ bits of pending_.
  std::uint64_t pending_ = 0;
  int pendingCount_ = 0;
};

}  // namespace pack
