// The resource tree: a root directory of types, a directory of names per type, a directory of
// languages per name, and a data entry per language giving the resource's address and size.
#include "bundle/containers/pe_resource_tree.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "bundle/containers/container.h"
#include "bundle/containers/shown_text.h"

namespace bundle::pe {
namespace {

// The tree's structures, as the PE format names their fields.
namespace directory {
constexpr std::uint64_t NumberOfNamedEntries = 12;
constexpr std::uint64_t NumberOfIdEntries = 14;
constexpr std::uint64_t HeaderSize = 16;
constexpr std::uint64_t EntrySize = 8;  // a name or id, then the target
}  // namespace directory
namespace data_entry {
constexpr std::uint64_t Address = 0;
constexpr std::uint64_t Size = 4;
constexpr std::uint64_t CodePage = 8;
constexpr std::uint64_t EntrySize = DataEntrySize;
}  // namespace data_entry
// In an entry's name: the rest is the offset of a name string; in its target: of a directory.
constexpr std::uint32_t HighBit = 0x80000000;
constexpr std::uint64_t NameLengthSize = 2;

// Type, name, language.
constexpr int Levels = 3;
// The resource compiler puts data entries on 4 bytes and each resource's bytes on 8.
constexpr std::uint64_t DataEntryAlignment = 4;
constexpr std::uint64_t DataAlignment = 8;

char16_t Upper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

[[noreturn]] void Damaged(const std::string& why) {
  throw BundleError("has a damaged resource directory: " + why);
}

class TreeReader {
 public:
  TreeReader(ByteView tree, const Image& image, std::uint64_t sectionFileOffset,
             std::uint64_t sectionRawSize)
      : tree_(tree), image_(image), sectionAt_(sectionFileOffset), sectionSize_(sectionRawSize) {}

  std::vector<ResourceEntry> Read() {
    ResourceEntry path;
    Directory(0, 0, path);
    CheckDataApart();
    return std::move(entries_);
  }

 private:
  void Directory(std::uint32_t at, int level, ResourceEntry& path) {
    if (!directories_.insert(at).second) Damaged("a directory is reached twice");
    const ByteView header = tree_.Sub(at, directory::HeaderSize, "a resource directory");
    const std::uint64_t count =
        std::uint64_t{header.U16(directory::NumberOfNamedEntries, "a directory")} +
        header.U16(directory::NumberOfIdEntries, "a directory");
    // Bounded by the section: the entries must all lie inside it.
    const ByteView list = tree_.Sub(std::uint64_t{at} + directory::HeaderSize,
                                    count * directory::EntrySize, "a directory's entries");
    // The loader finds one entry per key; a key listed twice is damage, not a second resource.
    std::set<ResourceKey, decltype(&LoaderOrder)> keys(&LoaderOrder);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint32_t name = list.U32(i * directory::EntrySize, "an entry");
      const std::uint32_t target = list.U32(i * directory::EntrySize + 4, "an entry");
      const ResourceKey key = Key(name);
      if (!keys.insert(key).second) Damaged("a directory lists one key twice");
      const bool isDirectory = (target & HighBit) != 0;
      if (isDirectory != (level + 1 < Levels)) Damaged("the tree is not three levels deep");
      if (level == 0) path.type = key;
      if (level == 1) path.name = key;
      if (isDirectory) {
        Directory(target & ~HighBit, level + 1, path);
        continue;
      }
      if (key.named) Damaged("a language is a name");
      path.language = key.id;
      Data(target, path);
    }
  }

  void Data(std::uint32_t at, ResourceEntry& path) {
    if (!dataEntries_.insert(at).second) Damaged("a data entry is reached twice");
    const ByteView entry = tree_.Sub(at, data_entry::EntrySize, "a data entry");
    const std::uint32_t address = entry.U32(data_entry::Address, "a data entry");
    const std::uint32_t size = entry.U32(data_entry::Size, "a data entry");
    path.codePage = entry.U32(data_entry::CodePage, "a data entry");
    path.size = size;
    path.fileOffset = image_.FileOffset(address, size, "a resource's bytes");
    if (path.fileOffset < sectionAt_ || path.fileOffset + size > sectionAt_ + sectionSize_) {
      Damaged("a resource's bytes lie outside the resource section");
    }
    entries_.push_back(path);
  }

  ResourceKey Key(std::uint32_t field) {
    if ((field & HighBit) == 0) return NumberedKey(field);
    const std::uint32_t at = field & ~HighBit;
    // A name is read once, however many entries use it.
    const auto known = names_.find(at);
    if (known != names_.end()) return known->second;
    const std::uint16_t length = tree_.U16(at, "a resource name");
    const ByteView units =
        tree_.Sub(std::uint64_t{at} + NameLengthSize, std::uint64_t{length} * 2, "a resource name");
    ResourceKey key;
    key.named = true;
    for (std::uint16_t i = 0; i < length; ++i) {
      key.name.push_back(static_cast<char16_t>(units.U16(2 * std::uint64_t{i}, "a name")));
    }
    names_.emplace(at, key);
    return key;
  }

  // No two resources share bytes: each resource's bytes are reached once.
  void CheckDataApart() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const ResourceEntry& e : entries_) {
      if (e.size != 0) ranges.emplace_back(e.fileOffset, e.fileOffset + e.size);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      if (ranges[i].first < ranges[i - 1].second) Damaged("two resources share bytes");
    }
  }

  ByteView tree_;
  const Image& image_;
  std::uint64_t sectionAt_;
  std::uint64_t sectionSize_;
  std::set<std::uint32_t> directories_;
  std::set<std::uint32_t> dataEntries_;
  std::map<std::uint32_t, ResourceKey> names_;
  std::vector<ResourceEntry> entries_;
};

void Append(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool KeyLess(const ResourceKey& a, const ResourceKey& b) {
  return LoaderOrder(a, b);
}

// The tree's shape: types, their names, their languages, each level in the loader's order.
using Languages = std::map<std::uint32_t, std::size_t>;  // language -> entry
using Names = std::map<ResourceKey, Languages, decltype(&KeyLess)>;
using Types = std::map<ResourceKey, Names, decltype(&KeyLess)>;

Types Shape(const std::vector<ResourceEntry>& entries) {
  Types types(&KeyLess);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ResourceEntry& e = entries[i];
    Names& names = types.try_emplace(e.type, &KeyLess).first->second;
    if (!names.try_emplace(e.name).first->second.emplace(e.language, i).second) {
      throw BundleError("would hold the resource " + ShownText(KeyText(e.type)) + "/" +
                        ShownText(KeyText(e.name)) + " twice in language " +
                        std::to_string(e.language));
    }
  }
  return types;
}

std::uint64_t DirectorySize(std::size_t entries) {
  return directory::HeaderSize + entries * directory::EntrySize;
}

// Where the directories, the names and the data entries of a shape lie.
struct HeaderPlan {
  std::vector<std::uint64_t> typeDirectories;  // one per type
  std::vector<std::uint64_t> nameDirectories;  // one per type and name: the language directory
  std::map<std::u16string, std::uint64_t> names;
  std::vector<std::pair<std::u16string, std::uint64_t>> nameOrder;
  std::uint64_t dataEntries = 0;
  std::uint64_t end = 0;
};

HeaderPlan PlanHeader(const Types& types, std::size_t entryCount) {
  HeaderPlan plan;
  // Directories level by level, then the name strings in the order the directories use them,
  // then the data entries.
  std::uint64_t at = DirectorySize(types.size());
  for (const auto& [type, names] : types) {
    plan.typeDirectories.push_back(at);
    at += DirectorySize(names.size());
  }
  for (const auto& [type, names] : types) {
    for (const auto& [name, languages] : names) {
      plan.nameDirectories.push_back(at);
      at += DirectorySize(languages.size());
    }
  }
  const auto addName = [&](const ResourceKey& key) {
    if (!key.named || !plan.names.emplace(key.name, at).second) return;
    plan.nameOrder.emplace_back(key.name, at);
    at += NameLengthSize + 2 * key.name.size();
  };
  for (const auto& [type, names] : types) addName(type);
  for (const auto& [type, names] : types) {
    for (const auto& [name, languages] : names) addName(name);
  }
  plan.dataEntries = AlignUp(at, DataEntryAlignment);
  plan.end = plan.dataEntries + entryCount * data_entry::EntrySize;
  return plan;
}

void DirectoryHeader(std::vector<std::uint8_t>& out, std::size_t named, std::size_t numbered) {
  Append(out, 0, 4);  // characteristics
  Append(out, 0, 4);  // time stamp: none, so that the output is reproducible
  Append(out, 0, 4);  // major and minor version
  Append(out, named, 2);
  Append(out, numbered, 2);
}

template <class Map>
void KeyedDirectory(std::vector<std::uint8_t>& out, const Map& map, const HeaderPlan& plan,
                    const std::vector<std::uint64_t>& targets, std::size_t first) {
  std::size_t named = 0;
  for (const auto& [key, value] : map) named += key.named ? 1 : 0;
  DirectoryHeader(out, named, map.size() - named);
  std::size_t i = first;
  for (const auto& [key, value] : map) {
    Append(out, key.named ? HighBit | plan.names.at(key.name) : key.id, 4);
    Append(out, HighBit | targets[i++], 4);
  }
}

}  // namespace

ResourceKey NamedKey(const std::string& name) {
  ResourceKey key;
  key.named = true;
  for (const char c : name) key.name.push_back(Upper(static_cast<unsigned char>(c)));
  return key;
}

ResourceKey NumberedKey(std::uint32_t id) {
  ResourceKey key;
  key.id = id;
  return key;
}

std::string KeyText(const ResourceKey& key) {
  // Appended, not "#" + to_string: GCC 12 warns of an overlap (-Wrestrict) that cannot happen.
  if (!key.named) return std::string("#").append(std::to_string(key.id));
  std::string text;
  const auto put = [&text](char32_t c) {
    if (c < 0x80) {
      text.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      text.push_back(static_cast<char>(0xC0 | c >> 6));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | c >> 12));
      text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | c >> 18));
      text.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  };
  const std::u16string& name = key.name;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char32_t c = name[i];
    const bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
                      name[i + 1] < 0xE000;
    if (pair) {
      put(0x10000 + ((c - 0xD800) << 10) + (name[++i] - 0xDC00));
    } else {
      put(c);  // an unpaired surrogate as its three bytes, which are no valid UTF-8
    }
  }
  return text;
}

bool LoaderOrder(const ResourceKey& a, const ResourceKey& b) {
  if (a.named != b.named) return a.named;
  if (!a.named) return a.id < b.id;
  const auto upperLess = [](char16_t x, char16_t y) { return Upper(x) < Upper(y); };
  if (std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                   upperLess)) {
    return true;
  }
  if (std::lexicographical_compare(b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
                                   upperLess)) {
    return false;
  }
  return a.name < b.name;  // the same but for case: any fixed order
}

std::vector<ResourceEntry> ReadResourceTree(ByteView file, const Image& image) {
  const DataDirectory resources = image.Directory(ResourceDirectory);
  if (resources.address == 0 && resources.size == 0) return {};
  const int index = image.SectionAt(resources.address);
  if (index < 0) Damaged("it lies outside the image's sections");
  const SectionHeader& section = image.sections[static_cast<std::size_t>(index)];
  const std::uint64_t into = resources.address - section.virtualAddress;
  if (into >= section.sizeOfRawData) Damaged("it lies outside its section's bytes");
  // The tree may use all of its section from where it starts; the entry's size is not trusted.
  const std::uint64_t at = section.pointerToRawData + into;
  const ByteView tree = file.Sub(at, section.sizeOfRawData - into, "the resource section");
  return TreeReader(tree, image, section.pointerToRawData, section.sizeOfRawData).Read();
}

TreeLayout PlanTree(std::vector<ResourceEntry> entries) {
  const Types types = Shape(entries);
  TreeLayout layout;
  const HeaderPlan plan = PlanHeader(types, entries.size());
  layout.headerSize = plan.end;
  std::uint64_t at = plan.end;
  for (const auto& [type, names] : types) {
    for (const auto& [name, languages] : names) {
      for (const auto& [language, entry] : languages) {
        at = AlignUp(at, DataAlignment);
        layout.entries.push_back(entries[entry]);
        layout.data.push_back(at);
        at += entries[entry].size;
      }
    }
  }
  layout.size = at;
  return layout;
}

std::vector<std::uint8_t> TreeHeader(const TreeLayout& layout, std::uint32_t sectionAddress) {
  const Types types = Shape(layout.entries);
  const HeaderPlan plan = PlanHeader(types, layout.entries.size());
  std::vector<std::uint8_t> out;
  out.reserve(plan.end);
  KeyedDirectory(out, types, plan, plan.typeDirectories, 0);
  std::size_t nameDirectory = 0;
  for (const auto& [type, names] : types) {
    KeyedDirectory(out, names, plan, plan.nameDirectories, nameDirectory);
    nameDirectory += names.size();
  }
  std::size_t leaf = 0;
  for (const auto& [type, names] : types) {
    for (const auto& [name, languages] : names) {
      DirectoryHeader(out, 0, languages.size());
      for (const auto& [language, entry] : languages) {
        Append(out, language, 4);
        Append(out, plan.dataEntries + data_entry::EntrySize * leaf++, 4);
      }
    }
  }
  for (const auto& [name, at] : plan.nameOrder) {
    out.resize(at);
    Append(out, name.size(), 2);
    for (const char16_t c : name) Append(out, c, 2);
  }
  out.resize(plan.dataEntries);
  for (std::size_t i = 0; i < layout.entries.size(); ++i) {
    Append(out, sectionAddress + layout.data[i], 4);
    Append(out, layout.entries[i].size, 4);
    Append(out, layout.entries[i].codePage, 4);
    Append(out, 0, 4);  // reserved
  }
  return out;
}

}  // namespace bundle::pe
