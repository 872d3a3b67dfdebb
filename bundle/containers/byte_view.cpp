// Bounds-checked reads: a read outside the file is damage, reported with what was being read.
#include "bundle/containers/byte_view.h"

#include <string>

#include "bundle/containers/container.h"

namespace bundle {

// Checks every read against the view's size before a byte is touched: Sub is the single gate,
// Little takes its field through it, and the fixed-width readers add only the width. A sub-view
// points into the same memory, which has to outlive it.
ByteView ByteView::Sub(std::uint64_t offset, std::uint64_t length, const char* what) const {
  if (!Holds(offset, length)) {
    throw BundleError(std::string(what) + " lies outside the file");
  }
  return ByteView(bytes_ + offset, static_cast<std::size_t>(length));
}

std::uint64_t ByteView::Little(std::uint64_t offset, unsigned width, const char* what) const {
  const ByteView field = Sub(offset, width, what);
  std::uint64_t value = 0;
  // Goes from the last byte down, so the first one ends up lowest: 34 12 gives 0x12, then 0x1234.
  for (unsigned i = width; i-- > 0;) value = value << 8 | field.bytes_[i];
  return value;
}

std::uint16_t ByteView::U16(std::uint64_t offset, const char* what) const {
  return static_cast<std::uint16_t>(Little(offset, 2, what));
}
std::uint32_t ByteView::U32(std::uint64_t offset, const char* what) const {
  return static_cast<std::uint32_t>(Little(offset, 4, what));
}
std::uint64_t ByteView::U64(std::uint64_t offset, const char* what) const {
  return Little(offset, 8, what);
}

}  // namespace bundle
