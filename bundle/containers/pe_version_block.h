// A PE's version block (RT_VERSION) as a tree of nodes: the one reader that the branding, which
// writes the block anew, and the details that hzl list shows both use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/container.h"

namespace bundle::pe {

// Nodes of (length, value length, type, key, value, children), each on 4 bytes; the root
// (VS_VERSION_INFO) holds the fixed part, its children StringFileInfo and VarFileInfo, a string
// table its strings.
namespace version {
constexpr std::uint64_t HeaderSize = 6;
constexpr std::uint16_t TextType = 1;  // the value is UTF-16, its length counted in characters
constexpr int MaxDepth = 4;            // root, StringFileInfo, string table, string
}  // namespace version

struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;
  Bytes value;  // as stored: UTF-16 text with its zero for TextType
  std::vector<VersionNode> children;
};

// The node at `at` of `block`, at `depth` (the root is 1), which must end by `end`; `length` is
// set to its stated length. Raises BundleError "has a damaged version block" for a node that
// does not hold together or lies deeper than MaxDepth.
VersionNode ReadVersionNode(ByteView block, std::uint64_t at, std::uint64_t end, int depth,
                            std::uint64_t& length);

}  // namespace bundle::pe
