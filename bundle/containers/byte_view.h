// Bounds-checked little-endian reads from a file's bytes, for the containers' readers: every
// offset and size taken from a file is checked against the file before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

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

  // The readers that raise nothing, for the code the product shares (the Linux container's
  // reader): the bytes at [offset, offset + length), none when they are not all inside the view;
  // the number at `offset`, which the caller has seen inside the view (0 when it is not: never a
  // byte outside).
  std::optional<ByteView> Part(std::uint64_t offset, std::uint64_t length) const {
    if (!Holds(offset, length)) return std::nullopt;
    return ByteView(bytes_ + offset, static_cast<std::size_t>(length));
  }
  std::uint16_t Get16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(Little(offset, 2));
  }
  std::uint32_t Get32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(Little(offset, 4));
  }
  std::uint64_t Get64(std::uint64_t offset) const { return Little(offset, 8); }

  // The readers that raise, for hzl's own code (byte_view_raising.cpp): the bytes at
  // [offset, offset + length), or the number at `offset`; BundleError with `what` when they are
  // not all inside the view.
  ByteView Sub(std::uint64_t offset, std::uint64_t length, const char* what) const;
  std::uint16_t U16(std::uint64_t offset, const char* what) const;
  std::uint32_t U32(std::uint64_t offset, const char* what) const;
  std::uint64_t U64(std::uint64_t offset, const char* what) const;

 private:
  std::uint64_t Little(std::uint64_t offset, unsigned width) const {
    if (!Holds(offset, width)) return 0;
    std::uint64_t value = 0;
    for (unsigned i = width; i-- > 0;) value = value << 8 | bytes_[offset + i];
    return value;
  }

  const std::uint8_t* bytes_;
  std::size_t size_;
};

}  // namespace bundle
