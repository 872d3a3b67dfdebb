// Bit output for the packer: bits go into each byte most significant first, the order in which
// the decoder reads them; the last byte is padded with zero bits. Whole bytes are handed on in
// pieces of about FlushSize.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "pack/packer.h"

namespace pack {

class BitWriter {
 public:
  static constexpr std::size_t FlushSize = std::size_t{1} << 16;

  explicit BitWriter(WriteFn write)
      : write_(std::move(write)), bytes_(std::make_unique<std::uint8_t[]>(FlushSize + MaxPut)) {}

  // Appends the `count` low bits of `bits` (count 0-32), the highest of them first.
  void Put(std::uint32_t bits, int count) {
    pending_ = (pending_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
    pendingCount_ += count;
    while (pendingCount_ >= 8) {
      pendingCount_ -= 8;
      bytes_[size_++] = static_cast<std::uint8_t>(pending_ >> pendingCount_);
    }
    if (size_ >= FlushSize) Flush();
  }

  // Pads the last byte with zero bits and hands over the rest of the bytes.
  void Finish() {
    if (pendingCount_ > 0) Put(0, 8 - pendingCount_);
    Flush();
  }

 private:
  // Whole bytes that one Put adds at most: 32 bits and the 7 left over from before.
  static constexpr std::size_t MaxPut = 5;

  void Flush() {
    if (size_ > 0) write_(bytes_.get(), size_);
    size_ = 0;
  }

  WriteFn write_;
  std::unique_ptr<std::uint8_t[]> bytes_;  // size_ whole bytes not yet handed on, below FlushSize
  std::size_t size_ = 0;
  // The last 0-7 bits not yet in a byte are the low pendingCount_ bits of pending_.
  std::uint64_t pending_ = 0;
  int pendingCount_ = 0;
};

}  // namespace pack
