// The readers that raise BundleError, for hzl's own code: the containers' writers and the Windows
// container, which may throw and catch where the product's reader returns its damage.
#include <utility>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/container.h"

namespace bundle {

void RaiseIf(Damage damage) {
  if (damage) throw BundleError(std::move(damage.why));
}

ByteView ByteView::Sub(std::uint64_t offset, std::uint64_t length, const char* what) const {
  if (!Holds(offset, length)) throw BundleError(Outside(what).why);
  return *Part(offset, length);
}

std::uint16_t ByteView::U16(std::uint64_t offset, const char* what) const {
  Sub(offset, 2, what);
  return Get16(offset);
}
std::uint32_t ByteView::U32(std::uint64_t offset, const char* what) const {
  Sub(offset, 4, what);
  return Get32(offset);
}
std::uint64_t ByteView::U64(std::uint64_t offset, const char* what) const {
  Sub(offset, 8, what);
  return Get64(offset);
}

}  // namespace bundle
