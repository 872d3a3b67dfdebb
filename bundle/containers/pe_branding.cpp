// The icon file's directory and the icon group resource, and the version block's tree of nodes
// (key, value, children), read with checks and written anew.
#include "bundle/containers/pe_branding.h"

#include <algorithm>
#include <cstring>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/pe_version_block.h"

namespace bundle::pe {
namespace {

// An .ico file: a directory (reserved, type 1, count), then 16-byte entries naming each image's
// bytes in the file. An icon group resource has the same directory with 14-byte entries that
// end in the image's resource id instead of its offset.
namespace ico {
constexpr std::uint64_t Type = 2;
constexpr std::uint64_t Count = 4;
constexpr std::uint64_t DirectorySize = 6;
constexpr std::uint16_t IconFileType = 1;
constexpr std::uint64_t EntrySize = 16;
// Both entry forms begin with these same 8 bytes, so ReplaceMainIcon copies them from the file
// into the group as one block.
constexpr std::uint64_t EntryFieldsSize = 8;  // width, height, colours, reserved, planes, bits
constexpr std::uint64_t EntryBytes = 8;
constexpr std::uint64_t EntryOffset = 12;
// The 8 shared bytes, a 4-byte size and a 2-byte id; a file's entry has a 4-byte offset in place
// of the id, hence 16.
constexpr std::uint64_t GroupEntrySize = 14;
constexpr std::uint64_t GroupEntryId = 12;
constexpr std::uint8_t PngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The sizes of the bitmap headers an icon image starts with.
constexpr std::uint32_t BitmapHeaderSizes[] = {40, 108, 124};
}  // namespace ico

// The version block's fixed part, the root's value (the nodes: pe_version_block.h).
namespace fixed_version {
constexpr std::uint32_t FixedSignature = 0xFEEF04BD;
constexpr std::uint64_t FixedSize = 52;
constexpr std::uint64_t FileVersion = 8;  // within the fixed part: most, then least significant
constexpr std::uint64_t ProductVersion = 16;
}  // namespace fixed_version

const ResourceKey MainIcon = NamedKey("MAINICON");

// Decodes strictly and raises on the first bad byte, naming the key. CheckVersionStrings calls it
// for the check alone, SetVersionStrings for the result. For example E2 82 AC gives 2, then 0x82,
// then 0x20AC, one UTF-16 unit.
std::u16string Utf16(const std::string& key, const std::string& text) {
  std::u16string out;
  const auto bad = [&] { return BundleError("--version " + key + ": the value is not UTF-8"); };
  for (std::size_t i = 0; i < text.size();) {
    // The ranges leave out C0 and C1, which could only begin an overlong form, and F5 upwards,
    // which lies beyond Unicode.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int extra = lead < 0x80                   ? 0
                      : lead >= 0xC2 && lead < 0xE0 ? 1
                      : lead >= 0xE0 && lead < 0xF0 ? 2
                      : lead >= 0xF0 && lead < 0xF5 ? 3
                                                    : -1;
    // The last continuation byte must lie inside the text, so the loop below needs no bounds check
    // of its own.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) throw bad();
    std::uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw bad();
      c = c << 6 | (next & 0x3F);
    }
    // The least code point that needs each length: a smaller one is an overlong form, as E0 80 80
    // would be for zero. Surrogates are refused too, since they stand for no character by
    // themselves.
    const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) throw bad();
    // Beyond 16 bits a character takes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // gives D83D and DE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// A version as Windows tools take one: one to four decimal numbers up to 65535 between dots,
// the missing ones 0 ("2.1" is 2.1.0.0); no sign, no hex, no blank. False for anything else.
bool VersionNumbers(const std::string& text, std::uint16_t (&numbers)[4]) {
  std::fill(std::begin(numbers), std::end(numbers), std::uint16_t{0});
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t n = 0;
    const std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      n = n * 10 + static_cast<std::uint32_t>(text[at++] - '0');
      if (n > 0xFFFF) return false;
    }
    if (at == start) return false;
    numbers[i] = static_cast<std::uint16_t>(n);
    if (at == text.size()) return true;
    if (text[at++] != '.') return false;
  }
  return false;  // a fifth number
}

bool IsVersionKey(const std::string& key) {
  return key == "FileVersion" || key == "ProductVersion";
}

// The block's strings once a vendor gives any: each key given, once, with its last value, in the
// order first given; FileVersion and ProductVersion always, the one not given taking the other's
// value, both 1.0.0.0 when neither is given. None of the stub's own strings stays.
std::vector<VersionString> VendorStrings(const std::vector<VersionString>& given) {
  std::vector<VersionString> strings;
  const auto find = [&strings](const std::string& key) {
    return std::find_if(strings.begin(), strings.end(),
                        [&](const VersionString& s) { return s.first == key; });
  };
  for (const VersionString& s : given) {
    const auto at = find(s.first);
    if (at == strings.end()) {
      strings.push_back(s);
    } else {
      at->second = s.second;
    }
  }
  const auto file = find("FileVersion");
  const auto product = find("ProductVersion");
  const std::string fileVersion = file != strings.end()      ? file->second
                                  : product != strings.end() ? product->second
                                                             : "1.0.0.0";
  const std::string productVersion = product != strings.end() ? product->second : fileVersion;
  const bool hasFile = file != strings.end(), hasProduct = product != strings.end();
  if (!hasFile) strings.emplace_back("FileVersion", fileVersion);
  if (!hasProduct) strings.emplace_back("ProductVersion", productVersion);
  return strings;
}

// Writes the low 16 bits, least significant byte first, and drops the rest; callers check
// beforehand where a larger value matters.
void Append16(Bytes& out, std::uint64_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(Bytes& out, std::uint64_t v) {
  Append16(out, v & 0xFFFF);
  Append16(out, v >> 16);
}
// Overwrites four bytes in place, little-endian; the caller must know that they exist.
void Put32(Bytes& out, std::uint64_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An entry that was given new bytes is read from those, otherwise from its place in the stub. The
// view owns nothing, and the stub's range is taken as given: fileOffset and size must already lie
// inside it.
ByteView Data(const ResourceEntry& e, const Bytes& stub) {
  if (e.bytes != nullptr) return ByteView(e.bytes->data(), e.bytes->size());
  return ByteView(stub.data() + e.fileOffset, static_cast<std::size_t>(e.size));
}

// Entries hold plain pointers, so `owned` must outlive them. Each block is allocated by itself, so
// the pointer stays good when the vector grows.
const Bytes* Own(Bytes bytes, std::vector<std::shared_ptr<const Bytes>>& owned) {
  owned.push_back(std::make_shared<const Bytes>(std::move(bytes)));
  return owned.back().get();
}

[[noreturn]] void DamagedVersion() {
  throw BundleError("has a damaged version block");
}

// Builds the node from the bottom up, so a changed value or an added child corrects the length of
// every node around it. Padding is counted from the node's own start, which agrees with ReadNode's
// count from the block's start because each child is placed on a multiple of 4.
Bytes WriteNode(const VersionNode& node) {
  Bytes out;
  Append16(out, 0);  // the length, set below
  Append16(out, node.type == version::TextType ? node.value.size() / 2 : node.value.size());
  Append16(out, node.type);
  for (const char16_t c : node.key) Append16(out, c);
  Append16(out, 0);
  out.resize(AlignUp(out.size(), 4));
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    // The padding before a child belongs to the parent's length, not to that of the child before
    // it.
    out.resize(AlignUp(out.size(), 4));
    const Bytes bytes = WriteNode(child);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  // The length field has 16 bits, so the size is checked before it is stored.
  if (out.size() > 0xFFFF) throw BundleError("the version block would grow beyond 64 KB");
  out[0] = static_cast<std::uint8_t>(out.size());
  out[1] = static_cast<std::uint8_t>(out.size() >> 8);
  return out;
}

// Widens each char to one unit, which is right for ASCII only; the keys passed here come from
// literals or have passed CheckVersionStrings.
std::u16string Ascii16(const char* text) {
  return std::u16string(text, text + std::strlen(text));
}

// The closing zero is part of the value, so "1.0" becomes 8 bytes and WriteNode states a length of
// 4 characters.
Bytes TextValue(const std::u16string& text) {
  Bytes out;
  for (const char16_t c : text) Append16(out, c);
  Append16(out, 0);
  return out;
}

}  // namespace

// Checks the directory and the start of each image, not the picture data behind it.
// ReplaceMainIcon runs it before it touches any entry.
void CheckIcon(const Bytes& file) {
  const ByteView ico(file.data(), file.size());
  if (!ico.Holds(0, ico::DirectorySize) || ico.U16(0, "") != 0 ||
      ico.U16(ico::Type, "") != ico::IconFileType) {
    throw BundleError("is not an icon file (no icon directory)");
  }
  const std::uint16_t count = ico.U16(ico::Count, "the icon directory");
  if (count == 0) throw BundleError("is an icon file without images");
  for (std::uint16_t i = 0; i < count; ++i) {
    // The second image's entry, for example, starts at 6 + 16 = 22, with its size at 30 and its
    // offset at 34.
    const std::uint64_t entry = ico::DirectorySize + i * ico::EntrySize;
    const std::uint32_t size = ico.U32(entry + ico::EntryBytes, "an icon directory entry");
    const std::uint32_t offset = ico.U32(entry + ico::EntryOffset, "an icon directory entry");
    const ByteView image = ico.Sub(offset, size, "an icon image");
    const bool png = image.Holds(0, sizeof ico::PngSignature) &&
                     std::memcmp(image.Data(), ico::PngSignature, sizeof ico::PngSignature) == 0;
    // A bitmap image starts with its header's own size. An image of fewer than 4 bytes is not read
    // and ends in the error below.
    const bool bitmap =
        image.Holds(0, 4) &&
        std::any_of(std::begin(ico::BitmapHeaderSizes), std::end(ico::BitmapHeaderSizes),
                    [&](std::uint32_t h) { return image.U32(0, "an icon image") == h; });
    if (!png && !bitmap) {
      throw BundleError("is a damaged icon file: image " + std::to_string(i + 1) +
                        " is neither a PNG nor a bitmap");
    }
  }
}

void CheckVersionStrings(const std::vector<VersionString>& strings) {
  for (const VersionString& string : strings) {
    const std::string& key = string.first;
    const std::string& value = string.second;
    if (std::none_of(std::begin(VersionKeys), std::end(VersionKeys),
                     [&](const char* k) { return key == k; })) {
      throw BundleError("--version " + key + ": not a key of the version block");
    }
    Utf16(key, value);
    std::uint16_t numbers[4];
    if (IsVersionKey(key) && !VersionNumbers(value, numbers)) {
      throw BundleError("--version " + key + "=" + value +
                        ": not a version: one to four decimal numbers up to 65535 between dots "
                        "(2.1 or 2.1.0.7)");
    }
  }
}

// Swaps the images of the first MAINICON group found, in that group's language, and rewrites the
// group to name the new ones. Entries that are not changed keep pointing into the stub; new bytes
// go to `owned`.
void ReplaceMainIcon(std::vector<ResourceEntry>& entries, const Bytes& stub, const Bytes& file,
                     std::vector<std::shared_ptr<const Bytes>>& owned) {
  CheckIcon(file);
  const ByteView ico(file.data(), file.size());
  const std::uint16_t count = ico.U16(ico::Count, "the icon directory");
  const auto group = std::find_if(entries.begin(), entries.end(), [](const ResourceEntry& e) {
    return e.type == NumberedKey(IconGroupType) && e.name == MainIcon;
  });
  if (group == entries.end()) throw BundleError("has no MAINICON icon group to replace");
  // Copied now, because the erase below can invalidate `group`.
  const std::uint32_t language = group->language;

  // The group's images go; their ids are used again first.
  const ByteView old = Data(*group, stub);
  const std::uint16_t oldCount = old.U16(ico::Count, "the MAINICON icon group");
  std::vector<std::uint32_t> ids;
  for (std::uint16_t i = 0; i < oldCount; ++i) {
    ids.push_back(old.U16(ico::DirectorySize + i * ico::GroupEntrySize + ico::GroupEntryId,
                          "the MAINICON icon group"));
  }
  // An image goes only if number and language both match, so icons of other groups' ids or of
  // other languages stay.
  const auto isOld = [&](const ResourceEntry& e) {
    return e.type == NumberedKey(IconType) && !e.name.named && e.language == language &&
           std::find(ids.begin(), ids.end(), e.name.id) != ids.end();
  };
  // New ids start above every numbered icon, the old images included. With old ids 1 to 3, another
  // icon 7 and five new images, the ids become 1, 2, 3, 8 and 9.
  std::uint32_t next = 1;
  for (const ResourceEntry& e : entries) {
    if (e.type == NumberedKey(IconType) && !e.name.named) next = std::max(next, e.name.id + 1);
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(), isOld), entries.end());
  std::sort(ids.begin(), ids.end());
  while (ids.size() < count) ids.push_back(next++);

  // The group's directory has the same six bytes as the file's, the image count included, so they
  // are copied as they are.
  Bytes groupBytes(ico.Data(), ico.Data() + ico::DirectorySize);
  std::vector<ResourceEntry> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ico::DirectorySize + i * ico::EntrySize;
    const ByteView fields = ico.Sub(entry, ico::EntryFieldsSize, "an icon directory entry");
    const std::uint32_t size = ico.U32(entry + ico::EntryBytes, "an icon directory entry");
    const ByteView image = ico.Sub(ico.U32(entry + ico::EntryOffset, ""), size, "an icon image");
    groupBytes.insert(groupBytes.end(), fields.Data(), fields.Data() + fields.Size());
    Append32(groupBytes, size);
    Append16(groupBytes, ids[i]);
    ResourceEntry icon;
    icon.type = NumberedKey(IconType);
    icon.name = NumberedKey(ids[i]);
    icon.language = language;
    icon.size = size;
    icon.bytes = Own(Bytes(image.Data(), image.Data() + image.Size()), owned);
    images.push_back(std::move(icon));
  }
  // Searched again, since the erase may have moved the group to another place.
  const auto groupAgain = std::find_if(entries.begin(), entries.end(), [](const ResourceEntry& e) {
    return e.type == NumberedKey(IconGroupType) && e.name == MainIcon;
  });
  // The size is taken before the bytes are moved away on the next line.
  groupAgain->size = groupBytes.size();
  groupAgain->bytes = Own(std::move(groupBytes), owned);
  entries.insert(entries.end(), images.begin(), images.end());
}

void SetVersionStrings(std::vector<ResourceEntry>& entries, const Bytes& stub,
                       const std::vector<VersionString>& given,
                       std::vector<std::shared_ptr<const Bytes>>& owned) {
  CheckVersionStrings(given);
  const std::vector<VersionString> strings = VendorStrings(given);
  bool found = false;
  for (ResourceEntry& e : entries) {
    if (!(e.type == NumberedKey(VersionType))) continue;
    found = true;
    std::uint64_t length = 0;
    VersionNode root = ReadVersionNode(Data(e, stub), 0, e.size, 1, length);
    if (root.key != Ascii16("VS_VERSION_INFO") || root.value.size() != fixed_version::FixedSize) {
      DamagedVersion();
    }
    const ByteView fixed(root.value.data(), root.value.size());
    if (fixed.U32(0, "the fixed version") != fixed_version::FixedSignature) DamagedVersion();
    for (const auto& [key, value] : strings) {
      std::uint16_t n[4];
      if (IsVersionKey(key) && VersionNumbers(value, n)) {
        const std::uint64_t at =
            key == "FileVersion" ? fixed_version::FileVersion : fixed_version::ProductVersion;
        Put32(root.value, at, static_cast<std::uint32_t>(n[0]) << 16 | n[1]);
        Put32(root.value, at + 4, static_cast<std::uint32_t>(n[2]) << 16 | n[3]);
      }
    }
    // Each string table (its language and code page stay) holds the vendor's strings alone.
    for (VersionNode& info : root.children) {
      if (info.key != Ascii16("StringFileInfo")) continue;
      for (VersionNode& table : info.children) {
        table.children.clear();
        for (const auto& [key, value] : strings) {
          table.children.push_back(
              {Ascii16(key.c_str()), version::TextType, TextValue(Utf16(key, value)), {}});
        }
      }
    }
    Bytes bytes = WriteNode(root);
    e.size = bytes.size();
    e.bytes = Own(std::move(bytes), owned);
  }
  if (!found) throw BundleError("has no version block to change");
}

}  // namespace bundle::pe
