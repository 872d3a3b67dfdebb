// Reading the resource tree of a PE image (type, name, language), and writing a new one into a
// section of its own at the end of the image, in the layout of the resource compiler: all
// directories level by level, then their name strings, then the data entries, then the data of
// the resources that the image does not hold already.
#include "tools/hzl/pe_resources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

namespace hzl::pe {
namespace {

// Offsets in the headers, named as the PE format names them.
constexpr std::size_t DosNewHeaderField = 0x3C;  // e_lfanew
constexpr std::size_t CoffHeaderSize = 20;       // after the 4-byte "PE\0\0"
constexpr std::size_t CoffNumberOfSections = 2;  // within the COFF header
constexpr std::size_t CoffPointerToSymbolTable = 8;
constexpr std::size_t CoffSizeOfOptionalHeader = 16;
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
constexpr std::size_t OptSizeOfInitializedData = 8;  // within the optional header
constexpr std::size_t OptSectionAlignment = 32;
constexpr std::size_t OptFileAlignment = 36;
constexpr std::size_t OptSizeOfImage = 56;
constexpr std::size_t OptSizeOfHeaders = 60;
constexpr std::size_t OptCheckSum = 64;
// The four stack and heap sizes ahead of this field take 8 bytes each in PE32+ instead of 4, hence
// the 16 more. The offsets above lie before those sizes and hold for both kinds.
constexpr std::size_t Pe32NumberOfRvaAndSizes = 92;
constexpr std::size_t Pe32PlusNumberOfRvaAndSizes = 108;
constexpr std::uint32_t ResourceDirectoryIndex = 2;
constexpr std::uint32_t CertificateDirectoryIndex = 4;
constexpr std::size_t SectionHeaderSize = 40;
constexpr std::size_t SecVirtualSize = 8;  // within a section header
constexpr std::size_t SecVirtualAddress = 12;
constexpr std::size_t SecSizeOfRawData = 16;
constexpr std::size_t SecPointerToRawData = 20;
constexpr std::size_t SecCharacteristics = 36;
constexpr std::uint32_t ResourceSectionCharacteristics = 0x40000040;  // initialised data, read
constexpr std::size_t DirectoryHeaderSize = 16;
constexpr std::size_t DirectoryEntrySize = 8;
constexpr std::size_t DataEntrySize = 16;
// In a directory entry this bit marks the name field as the offset of a string rather than a
// number, and the target field as the offset of a directory rather than a data entry.
constexpr std::uint32_t HighBit = 0x80000000;
constexpr std::size_t DataAlignment = 8;
constexpr std::uint32_t MaxFileAlignment = 0x10000;
// A directory is type, name, language: three levels.
constexpr int Levels = 3;
// More entries than this in one directory is a damaged one.
constexpr std::uint32_t MaxDirectoryEntries = 65535;

// Reads a little-endian number of at most 4 bytes: 0B 01 gives 0x010B, the last byte being shifted
// in first. The bounds test subtracts instead of adding, so that a huge offset from a damaged file
// cannot wrap around.
std::uint32_t Get(const std::vector<std::uint8_t>& f, std::size_t at, int bytes) {
  if (at > f.size() || f.size() - at < static_cast<std::size_t>(bytes)) {
    throw PeError("is cut short inside its headers");
  }
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | f[at + i];
  return value;
}

// Has no bounds test of its own: the caller must pass an offset inside the buffer. WithResources
// writes only to fields that ReadLayout has covered and to the section header whose room it has
// checked.
void Set(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void Append(std::vector<std::uint8_t>& f, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) f.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Rounds up to a multiple: with 512, 513 becomes 1024 and 512 stays. The alignment must not be
// zero, which ReadLayout ensures for both of the image's. It works in 64 bits so that sums of
// 32-bit fields do not wrap.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A section has two places, one in memory (virtual) and one in the file (raw), and the two sizes
// may differ either way: the raw one is padded, the virtual one may include zeros that the file
// does not hold.
struct Section {
  std::size_t header;  // offset of its header in the file
  std::uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
};

// Where the parts of the headers are.
struct Layout {
  std::size_t optional;     // the optional header
  std::size_t directories;  // the data directory
  std::uint32_t directoryCount;
  std::size_t sectionTable;
  std::vector<Section> sections;
  std::uint32_t sectionAlignment, fileAlignment, sizeOfHeaders;
};

// Finds the parts of the headers and checks them as far as the rest relies on them. Each field is
// read through Get, so a file that ends within its headers raises PeError.
Layout ReadLayout(const std::vector<std::uint8_t>& f) {
  if (!LooksLikePe(f)) throw PeError("not a Windows executable (no MZ header)");
  // A file too short to hold the offset field gets its own size as the offset, which fails the
  // next test and is reported as having no PE header.
  const std::size_t pe = f.size() < DosNewHeaderField + 4 ? f.size() : Get(f, DosNewHeaderField, 4);
  if (pe > f.size() || f.size() - pe < 4 + CoffHeaderSize || Get(f, pe, 4) != 0x00004550) {
    throw PeError("not a Windows executable (no PE header)");
  }
  const std::size_t coff = pe + 4;
  Layout l;
  l.optional = coff + CoffHeaderSize;
  const std::uint32_t magic = Get(f, l.optional, 2);
  if (magic != Pe32Magic && magic != Pe32PlusMagic) {
    throw PeError("not a Windows executable image (no PE32 optional header)");
  }
  const std::size_t countField =
      l.optional + (magic == Pe32Magic ? Pe32NumberOfRvaAndSizes : Pe32PlusNumberOfRvaAndSizes);
  l.directoryCount = Get(f, countField, 4);
  l.directories = countField + 4;
  const std::size_t optionalSize = Get(f, coff + CoffSizeOfOptionalHeader, 2);
  // The count must be at least 3 to include index 2, and all entries, 8 bytes each, must fit in
  // the optional header's stated size; behind it the section table begins.
  if (l.directoryCount <= ResourceDirectoryIndex ||
      l.directories + std::size_t{l.directoryCount} * 8 > l.optional + optionalSize) {
    throw PeError("has no resource entry in its data directory");
  }
  l.sectionAlignment = Get(f, l.optional + OptSectionAlignment, 4);
  l.fileAlignment = Get(f, l.optional + OptFileAlignment, 4);
  l.sizeOfHeaders = Get(f, l.optional + OptSizeOfHeaders, 4);
  // Powers of two; the file's at most 64 KB, as the format allows.
  const auto powerOfTwo = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  // A power of two shares no bit with its predecessor: 0x1000 & 0xFFF is 0, while 0x1800 & 0x17FF
  // leaves 0x1000. Zero is refused separately, as AlignUp divides by these values.
  if (!powerOfTwo(l.fileAlignment) || !powerOfTwo(l.sectionAlignment) ||
      l.fileAlignment > MaxFileAlignment || l.sectionAlignment > (1u << 28)) {
    throw PeError("has damaged headers (section or file alignment)");
  }
  // Placed by the stated size of the optional header, not by the end of the data directory, since
  // the header may be longer than its entries.
  l.sectionTable = l.optional + optionalSize;
  const std::uint32_t count = Get(f, coff + CoffNumberOfSections, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t h = l.sectionTable + i * SectionHeaderSize;
    l.sections.push_back({h, Get(f, h + SecVirtualSize, 4), Get(f, h + SecVirtualAddress, 4),
                          Get(f, h + SecSizeOfRawData, 4), Get(f, h + SecPointerToRawData, 4)});
  }
  return l;
}

// The file offset of the `size` bytes at `rva`, which must lie in the raw data of one section.
std::size_t FileOffset(const std::vector<std::uint8_t>& f, const Layout& l, std::uint32_t rva,
                       std::uint32_t size) {
  for (const Section& s : l.sections) {
    // The larger size, so that an address in the part of a section that the file does not hold
    // still finds its section, and is then refused by the test against the raw size.
    const std::uint64_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva < s.virtualAddress) continue;
    const std::uint64_t into = rva - s.virtualAddress;
    // Empty data may sit at the very end of its section.
    if (into > extent || (into == extent && size != 0)) continue;
    // Leaves the loop for the error below, as the section is found but its bytes are not in the
    // file. Otherwise, with a section at address 0x3000 and file offset 0x1200, address 0x3010
    // gives 0x1210.
    if (into + size > s.rawSize || s.rawOffset + into + size > f.size()) break;
    return static_cast<std::size_t>(s.rawOffset + into);
  }
  throw PeError("has a damaged resource directory (data outside its sections)");
}

// Reads the tree below the directory at `at` (offsets relative to the tree's start, `base`).
class TreeReader {
 public:
  TreeReader(const std::vector<std::uint8_t>& f, const Layout& l, std::size_t base,
             std::uint32_t size)
      : f_(f), l_(l), base_(base), size_(size) {}

  // Walks one directory and calls itself for those below. The one `path` is shared by all levels:
  // level 0 sets its type, level 1 its name, and a leaf adds the rest before a copy goes into
  // `out`.
  void Read(std::uint32_t at, int level, Resource& path, std::vector<Resource>& out) {
    Need(at, DirectoryHeaderSize);
    const std::uint32_t named = Get(f_, base_ + at + 12, 2);
    const std::uint32_t numbered = Get(f_, base_ + at + 14, 2);
    const std::uint32_t count = named + numbered;
    // Both counts are 16-bit fields, so their sum can reach 131070. Checked before the product
    // below, which then fits in 32 bits.
    if (count > MaxDirectoryEntries) Damaged();
    Need(at + DirectoryHeaderSize, count * DirectoryEntrySize);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = base_ + at + DirectoryHeaderSize + i * DirectoryEntrySize;
      const std::uint32_t name = Get(f_, entry, 4);
      const std::uint32_t target = Get(f_, entry + 4, 4);
      const Key key = ReadKey(name);
      const bool isDirectory = (target & HighBit) != 0;
      // Entries of levels 0 and 1 must lead to directories and those of level 2 to data. This also
      // bounds the recursion at three levels, even if a damaged entry points back to a directory
      // above it.
      if (isDirectory != (level + 1 < Levels)) Damaged();
      if (level == 0) path.type = key;
      if (level == 1) path.name = key;
      if (isDirectory) {
        Read(target & ~HighBit, level + 1, path, out);
        continue;
      }
      if (key.isName) Damaged();  // a language is a number
      path.language = key.id;
      Need(target, DataEntrySize);
      // An address in the image, unlike the other offsets here, which count from the tree's start.
      // The data may lie outside the tree's stated size, so FileOffset looks it up and Need does
      // not apply.
      const std::uint32_t rva = Get(f_, base_ + target, 4);
      const std::uint32_t length = Get(f_, base_ + target + 4, 4);
      path.codePage = Get(f_, base_ + target + 8, 4);
      const std::size_t data = FileOffset(f_, l_, rva, length);
      path.data.assign(f_.begin() + data, f_.begin() + data + length);
      // Remembered so that TreeWriter can point to the data where it already is; 0 stands for a
      // resource that the image does not hold.
      path.imageRva = rva;
      out.push_back(path);
    }
  }

 private:
  [[noreturn]] static void Damaged() { throw PeError("has a damaged resource directory"); }

  // Holds every offset to the tree's stated size. ReadResources has looked up that whole size with
  // FileOffset, so what passes here lies in the file too.
  void Need(std::uint64_t at, std::uint64_t size) const {
    if (at > size_ || size > size_ - at) Damaged();
  }

  // A field without the high bit is the number itself. With it, the rest is the offset of a
  // string: a 16-bit count of UTF-16 units, then the units, hence twice the count in bytes.
  Key ReadKey(std::uint32_t field) const {
    Key key;
    if ((field & HighBit) == 0) {
      key.id = field;
      return key;
    }
    const std::uint32_t at = field & ~HighBit;
    Need(at, 2);
    const std::uint32_t length = Get(f_, base_ + at, 2);
    Need(at + 2, std::uint64_t{length} * 2);
    key.isName = true;
    for (std::uint32_t i = 0; i < length; ++i) {
      key.name.push_back(static_cast<char16_t>(Get(f_, base_ + at + 2 + 2 * i, 2)));
    }
    return key;
  }

  const std::vector<std::uint8_t>& f_;
  const Layout& l_;
  std::size_t base_;
  std::uint32_t size_;
};

// The tree as the writer lays it out: type -> name -> language -> resource.
using Languages = std::map<std::uint32_t, const Resource*>;
using Names = std::map<Key, Languages>;
using Types = std::map<Key, Names>;

std::size_t DirectorySize(std::size_t entries) {
  return DirectoryHeaderSize + entries * DirectoryEntrySize;
}

// Writes the resource tree for a section at `rva`.
class TreeWriter {
 public:
  // Fixes every offset before a byte is written, as directories point forward to what follows
  // them. Bytes must walk the maps in the same order. The maps keep pointers into `resources`,
  // which must outlive the writer unchanged.
  TreeWriter(const std::vector<Resource>& resources, std::uint32_t rva) : rva_(rva) {
    for (const Resource& r : resources) {
      // The innermost map refuses a second resource of the same type, name and language.
      if (!types_[r.type][r.name].emplace(r.language, &r).second) {
        throw PeError("would hold one resource twice");
      }
    }
    // Where everything goes: directories by level, then strings, then data entries, then data.
    std::size_t at = DirectorySize(types_.size());
    // With two types of one name and one language each, the root takes 16 + 2 * 8 = 32 bytes, the
    // type directories start at 32 and 56, the name directories at 80 and 104, and the strings at
    // 128.
    for (auto& [type, names] : types_) {
      typeDirs_.push_back(at);
      at += DirectorySize(names.size());
    }
    for (auto& [type, names] : types_) {
      for (auto& [name, languages] : names) {
        // One flat list over all types, in the order in which Bytes consumes it.
        nameDirs_.push_back(at);
        at += DirectorySize(languages.size());
      }
    }
    for (auto& [type, names] : types_) {
      AddString(type, at);
      for (auto& [name, languages] : names) AddString(name, at);
    }
    at = AlignUp(at, 4);
    dataEntries_ = at;
    // One entry for each resource; duplicates were refused above, so the count equals the number
    // of leaves.
    at += resources.size() * DataEntrySize;
    for (auto& [type, names] : types_) {
      for (auto& [name, languages] : names) {
        for (auto& [language, resource] : languages) {
          if (resource->imageRva != 0) {
            // The slot must be filled all the same, because Bytes finds the offset by the leaf's
            // position.
            data_.push_back(0);  // kept where the image holds it
            continue;
          }
          at = AlignUp(at, DataAlignment);
          data_.push_back(at);
          at += resource->data.size();
        }
      }
    }
    size_ = at;
  }

  // Writes the parts in the order the constructor measured them, so that each lands at the offset
  // already promised to it. Gaps from alignment are filled with zeros by resize.
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(size_);
    WriteDirectory(out, types_, [&](std::size_t i) { return HighBit | typeDirs_[i]; });
    std::size_t nameDir = 0;
    for (const auto& [type, names] : types_) {
      // Ignores the index within the type and counts on through the flat list, relying on
      // WriteDirectory to ask once for each entry, in order.
      WriteDirectory(out, names, [&](std::size_t) { return HighBit | nameDirs_[nameDir++]; });
    }
    std::size_t leaf = 0;
    for (const auto& [type, names] : types_) {
      for (const auto& [name, languages] : names) {
        out.resize(AlignUp(out.size(), 4));
        const std::size_t count = languages.size();
        // No named entries, since a language is a number.
        WriteHeader(out, 0, count);
        for (const auto& [language, resource] : languages) {
          Append(out, language, 4);
          // Without the high bit, which marks a data entry. Leaves are numbered through the whole
          // tree: with the entries starting at 128, the third is at 160.
          Append(out, static_cast<std::uint32_t>(dataEntries_ + DataEntrySize * leaf++), 4);
        }
      }
    }
    for (const auto& [key, at] : stringOrder_) {
      out.resize(at);
      Append(out, static_cast<std::uint32_t>(key.size()), 2);
      for (const char16_t c : key) Append(out, c, 2);
    }
    out.resize(dataEntries_);
    leaf = 0;
    ForEachResource([&](const Resource& r) {
      const std::size_t at = data_[leaf++];
      // Data entries hold addresses in the image, so new data gets the section's address added,
      // while kept data retains its old one.
      Append(out, r.imageRva != 0 ? r.imageRva : static_cast<std::uint32_t>(rva_ + at), 4);
      Append(out, static_cast<std::uint32_t>(r.data.size()), 4);
      Append(out, r.codePage, 4);
      Append(out, 0, 4);
    });
    leaf = 0;
    ForEachResource([&](const Resource& r) {
      // The position advances before kept data is skipped; otherwise later resources would take
      // the wrong offsets.
      const std::size_t at = data_[leaf++];
      if (r.imageRva != 0) return;
      out.resize(at);
      out.insert(out.end(), r.data.begin(), r.data.end());
    });
    return out;
  }

 private:
  template <class F>
  void ForEachResource(F f) const {
    for (const auto& [type, names] : types_) {
      for (const auto& [name, languages] : names) {
        for (const auto& [language, resource] : languages) f(*resource);
      }
    }
  }

  // Numbers need no string, and a text used by several types or names is stored once. ICON takes 2
  // + 2 * 4 = 10 bytes.
  void AddString(const Key& key, std::size_t& at) {
    if (!key.isName || strings_.count(key.name)) return;
    strings_.emplace(key.name, at);
    stringOrder_.emplace_back(key.name, at);
    at += 2 + 2 * key.name.size();
  }

  static void WriteHeader(std::vector<std::uint8_t>& out, std::size_t named, std::size_t count) {
    Append(out, 0, 4);  // characteristics
    Append(out, 0, 4);  // time stamp: none, so that the output is reproducible
    Append(out, 0, 4);  // version
    Append(out, static_cast<std::uint32_t>(named), 2);
    Append(out, static_cast<std::uint32_t>(count - named), 2);
  }

  // Serves the root and the type directories. The count of named entries goes first, and the
  // entries agree with it because operator< for Key sorts names ahead of numbers.
  template <class Map, class Target>
  void WriteDirectory(std::vector<std::uint8_t>& out, const Map& map, Target target) const {
    std::size_t named = 0;
    for (const auto& [key, value] : map) named += key.isName ? 1 : 0;
    WriteHeader(out, named, map.size());
    std::size_t i = 0;
    for (const auto& [key, value] : map) {
      Append(out, key.isName ? HighBit | static_cast<std::uint32_t>(strings_.at(key.name)) : key.id,
             4);
      Append(out, target(i++), 4);
    }
  }

  std::uint32_t rva_;
  Types types_;
  // Offsets from the tree's start, in map order; data_ has one slot for each resource, 0 where the
  // data is kept in place.
  std::vector<std::size_t> typeDirs_, nameDirs_, data_;
  // Finds a string's offset by its text. Sorted by text and not by offset, so the writing order
  // needs the list below.
  std::map<std::u16string, std::size_t> strings_;
  std::vector<std::pair<std::u16string, std::size_t>> stringOrder_;  // as laid out
  std::size_t dataEntries_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

// The order the format asks of a directory: names first, ascending, then numbers, ascending.
// TreeWriter's maps take their order from here, so changing it changes the written tree.
bool operator<(const Key& a, const Key& b) {
  if (a.isName != b.isName) return a.isName;
  return a.isName ? a.name < b.name : a.id < b.id;
}

// Compares only the field in use, so a leftover number in a named key does not matter.
bool operator==(const Key& a, const Key& b) {
  return a.isName == b.isName && (a.isName ? a.name == b.name : a.id == b.id);
}

// Upper case, as resource compilers store names: "mainicon" gives MAINICON. Each byte becomes one
// UTF-16 unit, which suits ASCII names.
Key NameKey(const std::string& name) {
  Key key;
  key.isName = true;
  for (const char c : name) {
    key.name.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))));
  }
  return key;
}

// Only the first two bytes, which a DOS program has as well; ReadLayout checks for the PE header.
bool LooksLikePe(const std::vector<std::uint8_t>& file) {
  return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

std::vector<Resource> ReadResources(const std::vector<std::uint8_t>& file) {
  const Layout l = ReadLayout(file);
  const std::size_t entry = l.directories + ResourceDirectoryIndex * 8;
  const std::uint32_t rva = Get(file, entry, 4);
  const std::uint32_t size = Get(file, entry + 4, 4);
  std::vector<Resource> out;
  // An empty directory entry means an image without resources, which is no error.
  if (rva == 0 && size == 0) return out;
  // Looking up the tree with its full size ensures that all of it lies in one section's raw data,
  // on which TreeReader's own checks rest.
  TreeReader reader(file, l, FileOffset(file, l, rva, size), size);
  Resource path;
  reader.Read(0, 0, path, out);
  return out;
}

// Returns a new image whose resource directory is exactly `resources`. The old resource section
// stays where it is, because kept resources still point to their data in it; only the data
// directory is turned to the new tree.
std::vector<std::uint8_t> WithResources(const std::vector<std::uint8_t>& file,
                                        std::vector<Resource> resources) {
  const Layout l = ReadLayout(file);
  if (l.directoryCount > CertificateDirectoryIndex &&
      Get(file, l.directories + CertificateDirectoryIndex * 8 + 4, 4) != 0) {
    throw PeError("is signed; a signature would no longer match");
  }
  // The new section header goes behind the last one, inside the headers; its data behind the
  // data of every section, in front of what follows them in the file (the symbol table of an
  // unstripped image), which moves up.
  const std::size_t header = l.sectionTable + l.sections.size() * SectionHeaderSize;
  std::uint64_t firstRaw = l.sizeOfHeaders;
  std::uint64_t rawEnd = l.sizeOfHeaders;
  std::uint64_t imageEnd = l.sizeOfHeaders;
  for (const Section& s : l.sections) {
    // A section without raw data takes no room in the file, so its offset must not count; it still
    // takes addresses and counts for the image's end.
    if (s.rawSize != 0) {
      firstRaw = std::min<std::uint64_t>(firstRaw, s.rawOffset);
      rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{s.rawOffset} + s.rawSize);
    }
    imageEnd = std::max<std::uint64_t>(
        imageEnd, std::uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.rawSize));
  }
  // The new header needs 40 free bytes between the section table and the first raw data. This also
  // keeps the writes to it below within `out`, which reaches at least to rawEnd.
  if (header + SectionHeaderSize > firstRaw || header + SectionHeaderSize > file.size()) {
    throw PeError("has no room in its headers for another section");
  }
  if (rawEnd > file.size()) throw PeError("is cut short inside its sections");
  const std::uint64_t rva = AlignUp(imageEnd, l.sectionAlignment);
  const std::uint64_t raw = AlignUp(rawEnd, l.fileAlignment);
  // Must come before TreeWriter takes pointers to the elements, since moving them afterwards would
  // exchange the resources behind its maps.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  // The address has to be settled first, as the tree's data entries contain it.
  const std::vector<std::uint8_t> tree =
      TreeWriter(resources, static_cast<std::uint32_t>(rva)).Bytes();
  // The file holds the tree padded, while the section's virtual size states it exactly: a tree of
  // 0x1234 bytes takes 0x1400 at an alignment of 0x200.
  const std::uint64_t rawSize = AlignUp(tree.size(), l.fileAlignment);
  const std::uint64_t sizeOfImage = AlignUp(rva + tree.size(), l.sectionAlignment);
  // Covers the casts to 32 bits here, including that of the address above: a tree built with a
  // shortened address is dropped by this error.
  if (sizeOfImage > 0xFFFFFFFFu || raw + rawSize > 0xFFFFFFFFu) {
    throw PeError("would grow beyond the 4 GB of an image");
  }

  std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(rawEnd));
  out.resize(raw, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(raw + rawSize, 0);
  // What followed the sections: kept whole, after the new data (the symbol table's place moves).
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(rawEnd), file.end());
  static constexpr std::uint8_t Name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  std::copy(std::begin(Name), std::end(Name), out.begin() + header);
  Set(out, header + SecVirtualSize, static_cast<std::uint32_t>(tree.size()), 4);
  Set(out, header + SecVirtualAddress, static_cast<std::uint32_t>(rva), 4);
  Set(out, header + SecSizeOfRawData, static_cast<std::uint32_t>(rawSize), 4);
  Set(out, header + SecPointerToRawData, static_cast<std::uint32_t>(raw), 4);
  // Clears the places and counts of relocations and line numbers, bytes 24 to 35, which would
  // otherwise keep whatever stood behind the section table.
  std::fill(out.begin() + header + 24, out.begin() + header + SecCharacteristics, 0);
  Set(out, header + SecCharacteristics, ResourceSectionCharacteristics, 4);
  const std::size_t coff = l.optional - CoffHeaderSize;
  const std::uint32_t symbols = Get(out, coff + CoffPointerToSymbolTable, 4);
  // A table behind the sections moves with the tail: with rawEnd 0x3E10, raw 0x4000 and rawSize
  // 0x1400, one at 0x3E10 goes to 0x5400. A field of 0, meaning no table, stays 0.
  if (symbols >= rawEnd) {
    Set(out, coff + CoffPointerToSymbolTable,
        static_cast<std::uint32_t>(symbols + (raw + rawSize - rawEnd)), 4);
  }
  Set(out, coff + CoffNumberOfSections, static_cast<std::uint32_t>(l.sections.size() + 1), 2);
  Set(out, l.optional + OptSizeOfInitializedData,
      Get(out, l.optional + OptSizeOfInitializedData, 4) + static_cast<std::uint32_t>(rawSize), 4);
  Set(out, l.optional + OptSizeOfImage, static_cast<std::uint32_t>(sizeOfImage), 4);
  Set(out, l.directories + ResourceDirectoryIndex * 8, static_cast<std::uint32_t>(rva), 4);
  Set(out, l.directories + ResourceDirectoryIndex * 8 + 4, static_cast<std::uint32_t>(tree.size()),
      4);
  // Last of all, since the sum covers every other byte written above.
  Set(out, l.optional + OptCheckSum, Checksum(out), 4);
  return out;
}

// The checksum of the PE format: the file's little-endian 16-bit words added up with each carry
// fed back in, plus the file's length.
std::uint32_t Checksum(const std::vector<std::uint8_t>& file) {
  const Layout l = ReadLayout(file);
  const std::size_t field = l.optional + OptCheckSum;
  const auto byte = [&](std::size_t i) -> std::uint32_t {
    // The checksum field counts as zero, so its old value has no effect. So does the byte past the
    // end that completes the last word of a file of odd length.
    return i >= file.size() || (i >= field && i < field + 4) ? 0 : file[i];
  };
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    sum += byte(i) | byte(i + 1) << 8;
    // Folds the carry back into the low 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace hzl::pe
