// The version block's nodes read whole, each one checked against the block and its parent.
#include "bundle/containers/pe_version_block.h"

#include <algorithm>

#include "bundle/containers/container.h"
#include "bundle/containers/pe_image.h"

namespace bundle::pe {
namespace {

[[noreturn]] void DamagedVersion() {
  throw BundleError("has a damaged version block");
}

}  // namespace

VersionNode ReadVersionNode(ByteView block, std::uint64_t at, std::uint64_t end, int depth,
                            std::uint64_t& length) {
  if (depth > version::MaxDepth) DamagedVersion();
  length = block.U16(at, "the version block");
  const std::uint16_t valueLength = block.U16(at + 2, "the version block");
  VersionNode node;
  node.type = block.U16(at + 4, "the version block");
  if (length < version::HeaderSize || at + length > end) DamagedVersion();
  const std::uint64_t nodeEnd = at + length;
  std::uint64_t p = at + version::HeaderSize;
  for (;;) {
    if (p + 2 > nodeEnd) DamagedVersion();
    const char16_t c = block.U16(p, "the version block");
    p += 2;
    if (c == 0) break;
    node.key.push_back(c);
  }
  p = AlignUp(p, 4);
  const std::uint64_t valueBytes = std::min<std::uint64_t>(
      node.type == version::TextType ? 2 * std::uint64_t{valueLength} : valueLength,
      nodeEnd > p ? nodeEnd - p : 0);
  const ByteView value = block.Sub(p, valueBytes, "a version value");
  node.value.assign(value.Data(), value.Data() + value.Size());
  p = AlignUp(p + valueBytes, 4);
  while (p < nodeEnd) {
    std::uint64_t childLength = 0;
    node.children.push_back(ReadVersionNode(block, p, nodeEnd, depth + 1, childLength));
    p = AlignUp(p + childLength, 4);
  }
  return node;
}

}  // namespace bundle::pe
