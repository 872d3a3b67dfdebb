// The reading behind hzl list -v for a Windows pre-installer: its version block's strings, its
// icon group's directory, and the subject of its signer's certificate in the PKCS#7 signature.
#include "bundle/containers/pe_details.h"

#include <optional>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/container.h"
#include "bundle/containers/pe_image.h"
#include "bundle/containers/pe_resource_tree.h"
#include "bundle/containers/pe_version_block.h"

namespace bundle::pe {
namespace {

constexpr std::uint32_t IconGroup = 14;  // RT_GROUP_ICON
constexpr std::uint32_t Version = 16;    // RT_VERSION
constexpr char MainIcon[] = "MAINICON";

// An icon group: reserved type count, then entries of width height colours reserved planes
// bitCount bytesInRes:u32 id:u16.
namespace icon {
constexpr std::uint64_t HeaderSize = 6;
constexpr std::uint64_t EntrySize = 14;
}  // namespace icon

std::string Utf8(const std::u16string& text) {
  ResourceKey key;
  key.named = true;
  key.name = text;
  return KeyText(key);
}

// A string's text: its UTF-16 value up to its zero.
std::string TextOf(const VersionNode& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(node.value[i] | node.value[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf8(text);
}

// The strings of every string table under StringFileInfo, in the block's order.
void ReadStrings(const VersionNode& root, std::vector<std::pair<std::string, std::string>>& out) {
  for (const VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo") continue;
    for (const VersionNode& table : info.children) {
      for (const VersionNode& string : table.children) {
        out.emplace_back(Utf8(string.key),
                         string.type == version::TextType ? TextOf(string) : std::string());
      }
    }
  }
}

std::vector<IconImage> ReadIcon(const ByteView& group) {
  const std::uint16_t count = group.U16(4, "the icon group");
  std::vector<IconImage> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const ByteView entry = group.Sub(icon::HeaderSize + i * icon::EntrySize, icon::EntrySize,
                                     "the icon group's entry");
    IconImage image;
    image.width = entry.Data()[0] == 0 ? 256 : entry.Data()[0];
    image.height = entry.Data()[1] == 0 ? 256 : entry.Data()[1];
    image.bitCount = entry.U16(6, "the icon group's entry");
    image.bytes = entry.U32(8, "the icon group's entry");
    images.push_back(image);
  }
  return images;
}

// DER, as far as a signature's certificates need it: a tag, a length, the contents.
struct Der {
  std::uint8_t tag = 0;
  ByteView contents{nullptr, 0};
  ByteView whole{nullptr, 0};
};

std::optional<Der> ReadDer(const ByteView& in, std::uint64_t& at) {
  if (!in.Holds(at, 2)) return std::nullopt;
  const std::uint64_t start = at;
  Der d;
  d.tag = in.Data()[at];
  std::uint64_t length = in.Data()[at + 1];
  at += 2;
  if (length & 0x80) {
    const unsigned n = length & 0x7F;
    if (n == 0 || n > 4 || !in.Holds(at, n)) return std::nullopt;
    length = 0;
    for (unsigned i = 0; i < n; ++i) length = length << 8 | in.Data()[at + i];
    at += n;
  }
  if (!in.Holds(at, length)) return std::nullopt;
  d.contents = ByteView(in.Data() + at, static_cast<std::size_t>(length));
  d.whole = ByteView(in.Data() + start, static_cast<std::size_t>(at + length - start));
  at += length;
  return d;
}

// The elements of a SEQUENCE's or SET's contents, or nothing when one does not read.
std::optional<std::vector<Der>> Elements(const ByteView& contents) {
  std::vector<Der> out;
  for (std::uint64_t at = 0; at < contents.Size();) {
    const std::optional<Der> d = ReadDer(contents, at);
    if (!d) return std::nullopt;
    out.push_back(*d);
  }
  return out;
}

bool Same(const ByteView& a, const ByteView& b) {
  if (a.Size() != b.Size()) return false;
  for (std::size_t i = 0; i < a.Size(); ++i) {
    if (a.Data()[i] != b.Data()[i]) return false;
  }
  return true;
}

std::string Oid(const ByteView& oid) {
  static constexpr std::pair<const char*, const char*> Known[] = {
      {"\x55\x04\x03", "CN"}, {"\x55\x04\x06", "C"}, {"\x55\x04\x07", "L"},
      {"\x55\x04\x08", "ST"}, {"\x55\x04\x0A", "O"}, {"\x55\x04\x0B", "OU"}};
  for (const auto& [bytes, name] : Known) {
    if (Same(oid, ByteView(reinterpret_cast<const std::uint8_t*>(bytes), 3))) return name;
  }
  std::string dotted;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < oid.Size(); ++i) {
    value = value << 7 | (oid.Data()[i] & 0x7F);
    if (oid.Data()[i] & 0x80) continue;
    if (dotted.empty()) {
      dotted = std::to_string(value < 80 ? value / 40 : 2) + "." +
               std::to_string(value < 80 ? value % 40 : value - 80);
    } else {
      dotted += "." + std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

// A Name (a SEQUENCE of SETs of type and value) as "CN=..., O=...".
std::string NameText(const Der& name) {
  std::string text;
  const auto sets = Elements(name.contents);
  if (!sets) return "";
  for (const Der& set : *sets) {
    const auto pairs = Elements(set.contents);
    if (!pairs) return "";
    for (const Der& pair : *pairs) {
      const auto parts = Elements(pair.contents);
      if (!parts || parts->size() != 2) return "";
      if (!text.empty()) text += ", ";
      text += Oid((*parts)[0].contents) + "=";
      text.append(reinterpret_cast<const char*>((*parts)[1].contents.Data()),
                  (*parts)[1].contents.Size());
    }
  }
  return text;
}

// The signer's subject in a WIN_CERTIFICATE's PKCS#7 SignedData: the certificate whose issuer
// and serial number the first SignerInfo names. Empty when anything does not read.
std::string Signer(const ByteView& table) {
  constexpr std::uint64_t WinCertificateHeader = 8;
  if (table.Size() <= WinCertificateHeader) return "";
  const ByteView pkcs7(table.Data() + WinCertificateHeader, table.Size() - WinCertificateHeader);
  std::uint64_t at = 0;
  const auto content = ReadDer(pkcs7, at);
  if (!content) return "";
  const auto info = Elements(content->contents);  // OID, [0] SignedData
  if (!info || info->size() != 2) return "";
  const auto signedData = Elements((*info)[1].contents);
  if (!signedData || signedData->size() != 1) return "";
  const auto fields = Elements((*signedData)[0].contents);
  if (!fields || fields->size() < 4) return "";
  const Der* certificates = nullptr;
  for (const Der& f : *fields) {
    if (f.tag == 0xA0) certificates = &f;
  }
  const auto signers = Elements(fields->back().contents);
  if (!certificates || !signers || signers->empty()) return "";
  const auto signer = Elements((*signers)[0].contents);  // version, issuerAndSerialNumber, ...
  if (!signer || signer->size() < 2) return "";
  const auto issuerSerial = Elements((*signer)[1].contents);
  if (!issuerSerial || issuerSerial->size() != 2) return "";
  const auto all = Elements(certificates->contents);
  if (!all) return "";
  for (const Der& certificate : *all) {
    const auto parts = Elements(certificate.contents);
    if (!parts || parts->empty()) continue;
    const auto tbs = Elements((*parts)[0].contents);
    if (!tbs) continue;
    const std::size_t first = !tbs->empty() && (*tbs)[0].tag == 0xA0 ? 1 : 0;  // [0] version
    if (tbs->size() < first + 6) continue;
    if (Same((*tbs)[first].whole, (*issuerSerial)[1].whole) &&
        Same((*tbs)[first + 2].whole, (*issuerSerial)[0].whole)) {
      return NameText((*tbs)[first + 4]);
    }
  }
  return "";
}

}  // namespace

Details ReadDetails(const std::uint8_t* bytes, std::size_t size) {
  const ByteView file(bytes, size);
  const Image image = ReadImage(file);
  Details details;
  std::optional<ResourceEntry> group;
  bool versionRead = false;
  for (const ResourceEntry& e : ReadResourceTree(file, image)) {
    const ByteView data = file.Sub(e.fileOffset, e.size, "a resource");
    if (e.type == NumberedKey(Version) && !versionRead) {
      versionRead = true;
      std::uint64_t length = 0;
      ReadStrings(ReadVersionNode(data, 0, data.Size(), 1, length), details.versionStrings);
    } else if (e.type == NumberedKey(IconGroup) &&
               (!group || (e.name == NamedKey(MainIcon) && group->name != NamedKey(MainIcon)))) {
      group = e;
    }
  }
  if (group) details.icon = ReadIcon(file.Sub(group->fileOffset, group->size, "the icon group"));
  const DataDirectory certificates = image.Directory(CertificateDirectory);
  if (certificates.size != 0) {
    details.isSigned = true;
    if (file.Holds(certificates.address, certificates.size)) {
      details.signer = Signer(file.Sub(certificates.address, certificates.size, "the signature"));
    }
  }
  return details;
}

}  // namespace bundle::pe
