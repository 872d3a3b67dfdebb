// The Windows container. A mingw-w64 stub's resource section is followed only by sections the
// loader does not keep (base relocations, debug link, debug information) and the COFF symbol
// table: the section is rewritten where it is, and everything behind it moves up by whole
// alignments, untouched but for the header fields that point at it.
#include "bundle/containers/windows_container.h"

#include <algorithm>
#include <string>

#include "bundle/bundle_table.h"  // ResourceType
#include "bundle/containers/byte_view.h"
#include "bundle/containers/pe_branding.h"
#include "bundle/containers/pe_image.h"
#include "bundle/containers/pe_resource_tree.h"
#include "bundle/containers/shown_text.h"
#include "bundle/digest/crc32c.h"
#include "bundle/digest/digest_table.h"

namespace bundle::windows_container {
namespace {

using pe::Image;
using pe::ResourceEntry;
using pe::SectionHeader;

// A signature's certificate table starts on 8 bytes behind the image and runs to the file's end.
constexpr std::uint64_t CertificateAlignment = 8;
// The limit for the new file's end, since the header's file offsets are 32-bit fields.
constexpr std::uint64_t Max32 = 0xFFFFFFFF;

// A base relocation block: the page it fixes, its size, then 16-bit entries (type, offset).
namespace relocation {
constexpr std::uint64_t BlockHeaderSize = 8;
constexpr std::uint64_t EntrySize = 2;
constexpr unsigned TypeShift = 12;
constexpr std::uint16_t OffsetMask = 0x0FFF;
constexpr std::uint16_t Padding = 0;  // IMAGE_REL_BASED_ABSOLUTE: fixes nothing
}  // namespace relocation

// `why` as a reader words it ("has damaged headers: ..."), or as a noun ("no ... resource").
BundleError NotAStub(std::string why) {
  // The prefix goes because the message already has a verb: "has damaged headers" becomes "is not
  // a pre-installer stub: damaged headers", while "no PREINSTALLER/STUB resource" passes through
  // as it is.
  for (const char* verb : {"is ", "has "}) {
    if (why.rfind(verb, 0) == 0) why.erase(0, std::string(verb).size());
  }
  return BundleError("is not a pre-installer stub: " + why);
}

BundleError CannotTake(const std::string& why) {
  return BundleError("cannot take a bundle: " + why);
}

// A stub as Write needs it: its image, its resources and the section that holds them.
struct Stub {
  Image image;
  std::vector<ResourceEntry> resources;
  // An index into image.sections. It also fits the planned image, because PlanImage changes
  // sections in place and never adds, drops or reorders them.
  std::size_t section = 0;  // the resource section

  const windows_container::Limits& Limits() const { return LimitsFor(image.LargeAddressAware()); }
};

bool HasType(const std::vector<ResourceEntry>& resources, const pe::ResourceKey& type) {
  return std::any_of(resources.begin(), resources.end(),
                     [&](const ResourceEntry& e) { return e.type == type; });
}

// The relocations are kept as they are, so none may fix a place that moves: every one lies in
// front of the resource section.
void CheckRelocations(ByteView file, const Image& image, std::uint32_t movesFrom) {
  const pe::DataDirectory relocations = image.Directory(pe::BaseRelocationDirectory);
  if (relocations.size == 0) return;
  const std::uint64_t at =
      image.FileOffset(relocations.address, relocations.size, "the base relocations");
  const ByteView blocks = file.Sub(at, relocations.size, "the base relocations");
  std::uint64_t block = 0;
  // A block is read only when its whole 8-byte header is there, which also keeps the subtraction
  // in the size check below from going under zero.
  while (block + relocation::BlockHeaderSize <= blocks.Size()) {
    const std::uint32_t page = blocks.U32(block, "a relocation block");
    const std::uint32_t size = blocks.U32(block + 4, "a relocation block");
    // The lower bound makes each round advance, as a size of 0 would loop forever; the upper bound
    // keeps the entries inside the directory.
    if (size < relocation::BlockHeaderSize || size > blocks.Size() - block) {
      throw BundleError("has damaged base relocations");
    }
    for (std::uint64_t e = relocation::BlockHeaderSize; e + relocation::EntrySize <= size;
         e += relocation::EntrySize) {
      const std::uint16_t entry = blocks.U16(block + e, "a relocation");
      // The top four bits are the type, the low twelve the offset in the page. With page 0x2000,
      // entry 0x3A10 has type 3 and fixes 0x2A10. Padding is skipped first, since its offset names
      // no place.
      if (entry >> relocation::TypeShift == relocation::Padding) continue;
      // Summed in 64 bits, so that a page near the top of the 32-bit range cannot wrap round to a
      // low address and pass.
      if (std::uint64_t{page} + (entry & relocation::OffsetMask) >= movesFrom) {
        throw CannotTake("a base relocation fixes a place in or behind its resource section");
      }
    }
    block += size;
  }
}

// The format a stub's mark says (StubMarkText, then " N" from format 2 on, then a zero byte), or
// 0 when the bytes are no mark.
std::uint32_t MarkFormat(const ByteView& mark) {
  const std::string text(reinterpret_cast<const char*>(mark.Data()), mark.Size());
  const std::string prefix = StubMarkText;
  if (text.size() < prefix.size() + 1 || text.compare(0, prefix.size(), prefix) != 0 ||
      text.back() != '\0') {
    return 0;
  }
  const std::string number = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  if (number.empty()) return 1;
  if (number.size() < 2 || number.size() > 5 || number[0] != ' ' || number[1] == '0') return 0;
  std::uint32_t format = 0;
  for (std::size_t i = 1; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return 0;
    format = format * 10 + static_cast<std::uint32_t>(number[i] - '0');
  }
  return format;
}

// The table of PREINSTALLER/DIGESTS for rows of these digests.
Bytes DigestTable(RowSource& rows, const std::vector<std::uint32_t>& digests) {
  namespace table = digest_table;
  Bytes out(table::HeaderSize + digests.size() * table::EntrySize);
  const auto put = [&out](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  std::copy(table::Magic, table::Magic + sizeof table::Magic, out.begin());
  put(4, static_cast<std::uint32_t>(digests.size()));
  for (std::size_t i = 0; i < digests.size(); ++i) {
    const std::string name = pe::KeyText(pe::NamedKey(rows.ResourceName(i)));
    if (name.empty() || name.size() >= table::NameSize) {
      throw BundleError("a row's name of 1 to " + std::to_string(table::NameSize - 1) +
                        " characters: '" + name + "'");
    }
    const std::size_t at = table::HeaderSize + i * table::EntrySize;
    std::copy(name.begin(), name.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    put(at + table::NameSize, digests[i]);
  }
  return out;
}

Stub ReadStub(const Bytes& bytes) {
  const ByteView file(bytes.data(), bytes.size());
  Stub stub;
  try {
    stub.image = pe::ReadImage(file);
  } catch (const BundleError& e) {
    throw NotAStub(e.what());
  }
  const Image& image = stub.image;
  if (image.Directory(pe::CertificateDirectory).size != 0) {
    throw BundleError("is signed; a signature would no longer match: give the stub unsigned");
  }
  if (image.end != bytes.size()) {
    throw NotAStub(std::to_string(bytes.size() - image.end) + " bytes behind its image");
  }
  stub.resources = pe::ReadResourceTree(file, image);
  if (HasType(stub.resources, pe::NamedKey(ResourceType))) {
    throw BundleError("already carries a bundle; give the stub without one");
  }
  const pe::ResourceKey markType = pe::NamedKey(StubMarkType);
  const pe::ResourceKey markName = pe::NamedKey(StubMarkName);
  const auto mark = std::find_if(
      stub.resources.begin(), stub.resources.end(),
      [&](const ResourceEntry& e) { return e.type == markType && e.name == markName; });
  if (mark == stub.resources.end()) {
    throw NotAStub(std::string("no ") + StubMarkType + "/" + StubMarkName + " resource");
  }
  const std::uint32_t format =
      MarkFormat(file.Sub(mark->fileOffset, mark->size, "the stub's mark"));
  if (format != 0 && format < StubFormatVersion) {
    throw BundleError("is a stub of format " + std::to_string(format) +
                      ", older than this hzl's format " + std::to_string(StubFormatVersion) +
                      ", whose rows carry digests: take the stub that came with this hzl");
  }
  if (format != StubFormatVersion) {
    throw NotAStub(std::string("its ") + StubMarkType + "/" + StubMarkName +
                   " resource is of another kind or format");
  }

  // The section that holds the tree, from its start; behind it only what may move.
  const pe::DataDirectory resources = image.Directory(pe::ResourceDirectory);
  const int index = image.SectionAt(resources.address);
  if (index < 0 ||
      image.sections[static_cast<std::size_t>(index)].virtualAddress != resources.address) {
    throw CannotTake("its resource directory does not start a section");
  }
  stub.section = static_cast<std::size_t>(index);
  const SectionHeader& section = image.sections[stub.section];
  for (std::size_t i = stub.section + 1; i < image.sections.size(); ++i) {
    if ((image.sections[i].characteristics & pe::SectionDiscardable) == 0) {
      throw CannotTake("section " + ShownText(image.sections[i].name) +
                       " behind its resource section is kept in memory and cannot move");
    }
  }
  for (std::size_t d = 0; d < image.directories.size(); ++d) {
    const pe::DataDirectory entry = image.directories[d];
    if (d == pe::ResourceDirectory || d == pe::CertificateDirectory ||
        d == pe::BaseRelocationDirectory || entry.size == 0) {
      continue;
    }
    if (entry.address >= section.virtualAddress) {
      throw CannotTake("data directory entry " + std::to_string(d) +
                       " points into or behind its resource section");
    }
  }
  if (image.pointerToSymbolTable != 0 &&
      image.pointerToSymbolTable <
          std::uint64_t{section.pointerToRawData} + section.sizeOfRawData) {
    throw CannotTake("its symbol table lies in its resource section");
  }
  CheckRelocations(file, image, section.virtualAddress);
  return stub;
}

// Zero bytes, from a static block.
void Zeros(const ByteSink& out, std::uint64_t count) {
  static constexpr std::uint8_t Block[4096] = {};
  while (count != 0) {
    // The minimum is taken in 64 bits before narrowing. A count of 10000 goes out as 4096, 4096
    // and 1808 bytes.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof Block));
    out(Block, n);
    count -= n;
  }
}

// The new image's headers and where its resource section's parts come from.
struct Plan {
  Image image;
  pe::TreeLayout tree;
};

Plan PlanImage(const Stub& stub, std::vector<ResourceEntry> entries) {
  const std::uint64_t maxImageSize = stub.Limits().maxImageSize;
  Plan plan;
  plan.tree = pe::PlanTree(std::move(entries));
  if (plan.tree.size > maxImageSize) {
    throw BundleError("the resources would take more than the " +
                      std::to_string(maxImageSize >> 20) + " MiB of an image");
  }
  Image& image = plan.image;
  image = stub.image;
  const SectionHeader& old = stub.image.sections[stub.section];
  SectionHeader& section = image.sections[stub.section];
  section.virtualSize = static_cast<std::uint32_t>(plan.tree.size);
  section.sizeOfRawData =
      static_cast<std::uint32_t>(pe::AlignUp(plan.tree.size, image.fileAlignment));
  // Both ends are aligned, so what follows moves by whole alignments.
  const std::int64_t moveRaw =
      std::int64_t{section.sizeOfRawData} - std::int64_t{old.sizeOfRawData};
  const std::int64_t moveMapped =
      static_cast<std::int64_t>(section.MappedEnd(image.sectionAlignment)) -
      static_cast<std::int64_t>(old.MappedEnd(image.sectionAlignment));
  const auto moved = [](std::uint32_t value, std::int64_t by) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value) + by);
  };
  for (std::size_t i = stub.section + 1; i < image.sections.size(); ++i) {
    SectionHeader& s = image.sections[i];
    s.virtualAddress = moved(s.virtualAddress, moveMapped);
    if (s.sizeOfRawData != 0) s.pointerToRawData = moved(s.pointerToRawData, moveRaw);
  }
  if (image.pointerToSymbolTable != 0) {
    image.pointerToSymbolTable = moved(image.pointerToSymbolTable, moveRaw);
  }
  if (image.directories.size() > pe::BaseRelocationDirectory) {
    pe::DataDirectory& relocations = image.directories[pe::BaseRelocationDirectory];
    if (relocations.size != 0 && relocations.address > old.virtualAddress) {
      relocations.address = moved(relocations.address, moveMapped);
    }
  }
  image.directories.at(pe::ResourceDirectory) = {section.virtualAddress,
                                                 static_cast<std::uint32_t>(plan.tree.size)};
  const std::uint64_t sizeOfImage = image.sections.back().MappedEnd(image.sectionAlignment);
  const std::uint64_t end =
      static_cast<std::uint64_t>(static_cast<std::int64_t>(image.end) + moveRaw);
  if (sizeOfImage > maxImageSize || end > Max32) {
    throw BundleError("the pre-installer would be larger than the " +
                      std::to_string(maxImageSize >> 20) + " MiB the Windows loader can map");
  }
  image.sizeOfImage = static_cast<std::uint32_t>(sizeOfImage);
  image.sizeOfInitializedData = moved(image.sizeOfInitializedData, moveRaw);
  image.symbolTableEnd = image.symbolTableEnd != 0 ? image.symbolTableEnd + moveRaw : 0;
  image.end = end;
  image.checkSum = 0;
  return plan;
}

// The part a resource of the new tree is of.
Part PartOf(const ResourceEntry& entry) {
  if (entry.row != pe::NoRow) return {PartKind::Row, entry.row};
  if (entry.type == pe::NumberedKey(pe::VersionType)) return {PartKind::VersionBlock};
  if (entry.type == pe::NumberedKey(pe::IconType) ||
      entry.type == pe::NumberedKey(pe::IconGroupType)) {
    return {PartKind::Icon};
  }
  return {PartKind::Stub};
}

// The headers, the checksum field and the certificate table's directory entry each as its part.
void EmitHeaders(const Image& image, const Bytes& headers, const ByteSink& out,
                 const PartSink& parts) {
  const std::uint64_t checkSum = image.CheckSumOffset();
  const std::uint64_t certificates = image.DirectoryEntryOffset(pe::CertificateDirectory);
  struct Piece {
    std::uint64_t end;
    PartKind kind;
  };
  const bool hasEntry = image.directories.size() > pe::CertificateDirectory;
  const Piece pieces[] = {{checkSum, PartKind::Headers},
                          {checkSum + 4, PartKind::Checksum},
                          {hasEntry ? certificates : checkSum + 4, PartKind::Headers},
                          {hasEntry ? certificates + 8 : checkSum + 4, PartKind::CertificateEntry},
                          {headers.size(), PartKind::Headers}};
  std::uint64_t at = 0;
  for (const Piece& piece : pieces) {
    if (piece.end == at) continue;
    parts({piece.kind});
    out(headers.data() + at, static_cast<std::size_t>(piece.end - at));
    at = piece.end;
  }
}

// The pre-installer's bytes, in file order; `parts` is told each part before its bytes.
void Emit(const Bytes& stub, const Stub& old, const Plan& plan, RowSource& rows,
          const std::vector<std::uint32_t>& digests, const ByteSink& out, const PartSink& parts) {
  const Image& image = plan.image;
  const SectionHeader& was = old.image.sections[old.section];
  Bytes headers(stub.begin(), stub.begin() + image.sizeOfHeaders);
  pe::WriteHeaders(image, headers);
  EmitHeaders(image, headers, out, parts);
  parts({PartKind::Stub});
  out(stub.data() + image.sizeOfHeaders, was.pointerToRawData - image.sizeOfHeaders);

  const std::uint32_t address = image.sections[old.section].virtualAddress;
  // The tree's directories and names say which resources there are; each data entry, where its
  // resource lies and how large it is, belongs to that resource.
  const Bytes tree = pe::TreeHeader(plan.tree, address);
  const std::size_t entries = plan.tree.entries.size();
  const std::size_t keys = tree.size() - entries * pe::DataEntrySize;
  parts({PartKind::ResourceTable});
  out(tree.data(), keys);
  for (std::size_t i = 0; i < entries; ++i) {
    parts(PartOf(plan.tree.entries[i]));
    out(tree.data() + keys + i * pe::DataEntrySize, pe::DataEntrySize);
  }
  std::uint64_t at = tree.size();
  for (std::size_t i = 0; i < plan.tree.entries.size(); ++i) {
    const ResourceEntry& entry = plan.tree.entries[i];
    parts({PartKind::Directory});
    Zeros(out, plan.tree.data[i] - at);
    parts(PartOf(entry));
    if (entry.bytes != nullptr) {
      out(entry.bytes->data(), entry.bytes->size());
    } else if (entry.row == pe::NoRow) {
      out(stub.data() + entry.fileOffset, static_cast<std::size_t>(entry.size));
    } else {
      std::uint64_t given = 0;
      std::uint32_t crc = 0;
      rows.Read(entry.row, [&](const std::uint8_t* bytes, std::size_t size) {
        given += size;
        if (given > entry.size) throw BundleError("a row grew while it was written");
        crc = digest::Crc32c(bytes, size, crc);
        out(bytes, size);
      });
      if (given != entry.size) throw BundleError("a row shrank while it was written");
      if (crc != digests[entry.row]) throw BundleError("a row changed while it was written");
    }
    at = plan.tree.data[i] + entry.size;
  }
  parts({PartKind::Directory});
  Zeros(out, image.sections[old.section].sizeOfRawData - at);
  const std::uint64_t behind = std::uint64_t{was.pointerToRawData} + was.sizeOfRawData;
  parts({PartKind::Stub});
  out(stub.data() + behind, static_cast<std::size_t>(old.image.end - behind));
}

}  // namespace

bool Claims(const std::uint8_t* file, std::size_t size) {
  return pe::LooksLikeImage(file, size);
}

const Limits& CheckStub(const Bytes& stub) {
  return ReadStub(stub).Limits();
}

void CheckBranding(const Branding& branding) {
  if (branding.icon) pe::CheckIcon(*branding.icon);
  pe::CheckVersionStrings(branding.versionStrings);
}

void Write(const Bytes& stub, RowSource& rows, const ByteSink& out, const Branding& branding,
           const PartSink& parts) {
  const Stub old = ReadStub(stub);
  const Limits& limits = old.Limits();
  std::vector<ResourceEntry> entries = old.resources;
  std::vector<std::shared_ptr<const Bytes>> made;  // the branding's resources
  if (branding.icon) pe::ReplaceMainIcon(entries, stub, *branding.icon, made);
  if (!branding.versionStrings.empty()) {
    pe::SetVersionStrings(entries, stub, branding.versionStrings, made);
  }
  std::uint64_t total = 0;
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    ResourceEntry entry;
    entry.type = pe::NamedKey(ResourceType);
    entry.name = pe::NamedKey(rows.ResourceName(row));
    entry.size = rows.Size(row);
    entry.row = row;
    if (entry.size > limits.maxRowSize) {
      throw BundleError("row " + rows.ResourceName(row) + " has " + std::to_string(entry.size) +
                        " bytes, more than the " + std::to_string(limits.maxRowSize) +
                        " a Windows pre-installer can carry");
    }
    total += entry.size;
    entries.push_back(std::move(entry));
  }
  if (total > limits.maxTotalSize) {
    throw BundleError("the rows have " + std::to_string(total) + " bytes, more than the " +
                      std::to_string(limits.maxTotalSize) + " a Windows pre-installer can carry");
  }
  // The digests come first, as their resource lies in front of the rows.
  std::vector<std::uint32_t> digests(rows.Count());
  for (std::size_t row = 0; row < rows.Count(); ++row) digests[row] = RowDigest(rows, row);
  const Bytes digestTable = DigestTable(rows, digests);
  ResourceEntry digestEntry;
  digestEntry.type = pe::NamedKey(digest_table::ResourceType);
  digestEntry.name = pe::NamedKey(digest_table::ResourceName);
  digestEntry.size = digestTable.size();
  digestEntry.bytes = &digestTable;
  entries.push_back(std::move(digestEntry));
  Plan plan = PlanImage(old, std::move(entries));
  // The checksum covers every byte, the rows' too: one pass to sum, one to write.
  pe::Checksum sum(plan.image.CheckSumOffset());
  const PartSink none = [](const Part&) {};
  Emit(
      stub, old, plan, rows, digests, [&](const std::uint8_t* b, std::size_t n) { sum.Add(b, n); },
      none);
  plan.image.checkSum = sum.Value();
  Emit(stub, old, plan, rows, digests, out, parts ? parts : none);
}

std::vector<StoredRow> Read(const std::uint8_t* bytes, std::size_t size) {
  const ByteView file(bytes, size);
  const Image image = pe::ReadImage(file);
  const pe::DataDirectory certificates = image.Directory(pe::CertificateDirectory);
  if (certificates.size != 0) {
    if (certificates.address != pe::AlignUp(image.end, CertificateAlignment) ||
        std::uint64_t{certificates.address} + certificates.size != size) {
      throw BundleError(
          "has a certificate table that is not where a signature puts it: behind the image, to "
          "the end of the file");
    }
  }
  // Bytes behind an unsigned image are no part of it: the caller warns of them (ReadExtent).
  std::vector<StoredRow> rows;
  const pe::ResourceKey type = pe::NamedKey(ResourceType);
  const pe::ResourceKey digestsType = pe::NamedKey(digest_table::ResourceType);
  const pe::ResourceKey digestsName = pe::NamedKey(digest_table::ResourceName);
  const std::uint8_t* table = nullptr;
  std::size_t tableSize = 0;
  for (const ResourceEntry& e : pe::ReadResourceTree(file, image)) {
    if (e.type == type)
      rows.push_back({ResourceType, pe::KeyText(e.name), e.fileOffset, e.size, {}});
    if (e.type == digestsType && e.name == digestsName) {
      if (table != nullptr) throw BundleError("holds two digest tables");
      table = file.Sub(e.fileOffset, e.size, "the digest table").Data();
      tableSize = static_cast<std::size_t>(e.size);
    }
  }
  if (table == nullptr) return rows;
  if (digest_table::EntryCount(table, tableSize) < 0) {
    throw BundleError("has a damaged digest table");
  }
  // A row the table does not hold once has none: the bundle's reader names it.
  for (StoredRow& row : rows) {
    std::uint32_t digest = 0;
    if (digest_table::Find(table, tableSize, row.name.c_str(), digest)) row.digest = digest;
  }
  return rows;
}

Extent ReadExtent(const std::uint8_t* bytes, std::size_t size) {
  const Image image = pe::ReadImage(ByteView(bytes, size));
  const pe::DataDirectory certificates = image.Directory(pe::CertificateDirectory);
  return {image.end, certificates.address, certificates.size};
}

}  // namespace bundle::windows_container
