// A row's digest as the writers store it: read once, first byte to last, before the row is
// written.
#include <string>

#include "bundle/containers/container.h"
#include "bundle/digest/crc32c.h"

namespace bundle {

std::uint32_t RowDigest(RowSource& rows, std::size_t row) {
  const std::uint64_t size = rows.Size(row);
  std::uint64_t given = 0;
  std::uint32_t crc = 0;
  rows.Read(row, [&](const std::uint8_t* bytes, std::size_t n) {
    given += n;
    if (given > size)
      throw BundleError("row " + rows.ResourceName(row) + " gave more bytes than its size");
    crc = digest::Crc32c(bytes, n, crc);
  });
  if (given != size)
    throw BundleError("row " + rows.ResourceName(row) + " gave fewer bytes than its size");
  return crc;
}

}  // namespace bundle
