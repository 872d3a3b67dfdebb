// A PE image's resource tree (type, name, language): read with bounded work from a section, and
// planned and written anew in the resource compiler's layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/pe_image.h"

namespace bundle::pe {

// A type, name or language of the tree: a number, or a name in UTF-16, as the directory holds it.
struct ResourceKey {
  bool named = false;
  std::uint32_t id = 0;  // when !named
  std::u16string name;   // when named

  bool operator==(const ResourceKey& other) const {
    return named == other.named && id == other.id && name == other.name;
  }
};

// A key for an ASCII name, upper-cased as the resource compiler stores it.
ResourceKey NamedKey(const std::string& name);
ResourceKey NumberedKey(std::uint32_t id);
// The key as text: a name as it is stored, in UTF-8 (an unpaired surrogate as its three bytes,
// which no valid UTF-8 holds), a number as "#123". Raw: ShownText makes it fit for a message.
std::string KeyText(const ResourceKey& key);

// The order in which the loader's binary search expects a directory's entries: named ones
// first, in the order of the code units of their upper-cased names, then numbered ones rising.
bool LoaderOrder(const ResourceKey& a, const ResourceKey& b);

inline constexpr std::size_t NoRow = std::numeric_limits<std::size_t>::max();

// One resource: where it is in the tree, and where its bytes come from.
struct ResourceEntry {
  ResourceKey type;
  ResourceKey name;
  std::uint32_t language = 0;
  std::uint32_t codePage = 0;
  std::uint64_t size = 0;
  std::uint64_t fileOffset = 0;  // as read: where the bytes lie in the file
  std::size_t row = NoRow;       // a row to be written: its index in the writer's rows
  const std::vector<std::uint8_t>* bytes = nullptr;  // or bytes the writer made for it
};

// Every resource of the tree that the resource data directory entry names, in directory order.
// The work is bounded by the tree's size: a directory, a data entry or a resource's bytes reached
// twice is damage, as is anything outside the section that holds the tree. An image without a
// resource directory has no resources.
std::vector<ResourceEntry> ReadResourceTree(ByteView file, const Image& image);

// Where a new tree puts everything, relative to the start of its section.
struct TreeLayout {
  std::vector<ResourceEntry> entries;  // in the loader's order, which is also the data's order
  std::vector<std::uint64_t> data;     // each entry's bytes, aligned as the resource compiler
                                       // aligns them
  std::uint64_t headerSize = 0;        // directories, names and data entries
  std::uint64_t size = 0;              // up to the end of the last entry's bytes
};

// The layout of a tree of `entries`; raises BundleError when one type, name and language is
// there twice.
TreeLayout PlanTree(std::vector<ResourceEntry> entries);

// The bytes of one data entry (address, size, code page, reserved). A new tree's header ends in
// one per entry, in the order of TreeLayout::entries.
inline constexpr std::uint64_t DataEntrySize = 16;

// The directories, names and data entries of the tree (its first `layout.headerSize` bytes), for
// a section at `sectionAddress` in memory.
std::vector<std::uint8_t> TreeHeader(const TreeLayout& layout, std::uint32_t sectionAddress);

}  // namespace bundle::pe
