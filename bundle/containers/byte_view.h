// Bounds-checked little-endian reads from a file's bytes, for the containers' readers: every
// offset and size taken from a file is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bundle {

class ByteView {
 public:
  ByteView(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  std::size_t Size() const { return size_; }
  const std::uint8_t* Data() const { return bytes_; }

  // True when [offset, offset + length) lies inside the view; no overflow for any arguments.
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // The bytes at [offset, offset + length); raises BundleError with `what` when they are not all
  // inside the view.
  ByteView Sub(std::uint64_t offset, std::uint64_t length, const char* what) const;

  // The number at `offset`; raises BundleError with `what` when it is not inside the view.
  std::uint16_t U16(std::uint64_t offset, const char* what) const;
  std::uint32_t U32(std::uint64_t offset, const char* what) const;
  std::uint64_t U64(std::uint64_t offset, const char* what) const;

 private:
  std::uint64_t Little(std::uint64_t offset, unsigned width, const char* what) const;

  const std::uint8_t* bytes_;
  std::size_t size_;
};

}  // namespace bundle
