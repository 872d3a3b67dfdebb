// Reading and writing the ELF file header and section headers field by field, little-endian.
#include "bundle/containers/elf_image.h"

#include <cstring>
#include <string>

#include "bundle/containers/container.h"

namespace bundle::elf {
namespace {

// Writes little-endian numbers one after another into a fixed buffer.
class Writer {
 public:
  // Keeps only a position and checks no bounds, so the buffer must have room for all the numbers
  // put after this.
  explicit Writer(std::uint8_t* out) : at_(out) {}
  void Put(std::uint64_t value, unsigned width) {
    // Shifting takes the low byte first whatever the host's byte order: Put16(0x1234) stores 34,
    // then 12.
    for (unsigned i = 0; i < width; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Put16(std::uint16_t value) { Put(value, 2); }
  void Put32(std::uint32_t value) { Put(value, 4); }
  void Put64(std::uint64_t value) { Put(value, 8); }

 private:
  std::uint8_t* at_;
};

}  // namespace

// The size is tested first, so a file shorter than the magic is never compared past its end.
bool HasMagic(const std::uint8_t* file, std::size_t size) {
  return size >= sizeof Magic && std::memcmp(file, Magic, sizeof Magic) == 0;
}

Damage ReadFileHeader(const ByteView& file, FileHeader& h) {
  h = FileHeader{};
  if (!HasMagic(file.Data(), file.Size())) return {"is not an ELF file"};
  const std::optional<ByteView> part = file.Part(0, FileHeaderSize);
  if (!part) return Outside("the ELF file header");
  const ByteView& bytes = *part;
  std::memcpy(h.ident, bytes.Data(), sizeof h.ident);
  if (h.ident[IdentClass] != Class64 || h.ident[IdentData] != DataLittle ||
      h.ident[IdentVersion] != CurrentVersion) {
    return {"is not a 64-bit little-endian ELF file of the current version"};
  }
  h.type = bytes.Get16(16);
  h.machine = bytes.Get16(18);
  h.version = bytes.Get32(20);
  h.entry = bytes.Get64(24);
  h.programHeadersOffset = bytes.Get64(32);
  h.sectionHeadersOffset = bytes.Get64(40);
  h.flags = bytes.Get32(48);
  h.headerSize = bytes.Get16(52);
  h.programHeaderSize = bytes.Get16(54);
  h.programHeaderCount = bytes.Get16(56);
  h.sectionHeaderSize = bytes.Get16(58);
  h.sectionHeaderCount = bytes.Get16(60);
  h.sectionNamesIndex = bytes.Get16(62);
  if (h.version != CurrentVersion || h.headerSize != FileHeaderSize) {
    return {"has an ELF file header of another version or size"};
  }
  return {};
}

// Writes the fields in the order of the offsets ReadFileHeader uses: 16 bytes of ident and 48 of
// numbers fill the 64 exactly, so a changed width would shift all that follows.
void PutFileHeader(const FileHeader& h, std::uint8_t (&out)[FileHeaderSize]) {
  std::memcpy(out, h.ident, sizeof h.ident);
  Writer w(out + sizeof h.ident);
  w.Put16(h.type);
  w.Put16(h.machine);
  w.Put32(h.version);
  w.Put64(h.entry);
  w.Put64(h.programHeadersOffset);
  w.Put64(h.sectionHeadersOffset);
  w.Put32(h.flags);
  w.Put16(h.headerSize);
  w.Put16(h.programHeaderSize);
  w.Put16(h.programHeaderCount);
  w.Put16(h.sectionHeaderSize);
  w.Put16(h.sectionHeaderCount);
  w.Put16(h.sectionNamesIndex);
}

Damage ReadProgramHeaders(const ByteView& file, const FileHeader& h,
                          std::vector<ProgramHeader>& headers) {
  headers.clear();
  if (h.programHeaderSize != ProgramHeaderSize) {
    return {"its program headers are not of " + std::to_string(ProgramHeaderSize) + " bytes"};
  }
  // A count of 16 bits: the product cannot overflow.
  const std::optional<ByteView> table =
      file.Part(h.programHeadersOffset, std::uint64_t{h.programHeaderCount} * ProgramHeaderSize);
  if (!table) return Outside("the program header table");
  headers.reserve(h.programHeaderCount);
  for (std::uint16_t i = 0; i < h.programHeaderCount; ++i) {
    const std::uint64_t at = std::uint64_t{i} * ProgramHeaderSize;  // inside the table
    ProgramHeader p;
    p.type = table->Get32(at + 0);
    p.flags = table->Get32(at + 4);
    p.offset = table->Get64(at + 8);
    p.fileSize = table->Get64(at + 32);
    if (!file.Holds(p.offset, p.fileSize)) return Outside("a segment");
    headers.push_back(p);
  }
  return {};
}

SectionHeader ReadSectionHeader(const ByteView& file, std::uint64_t offset) {
  SectionHeader s;
  s.name = file.Get32(offset + 0);
  s.type = file.Get32(offset + 4);
  s.flags = file.Get64(offset + 8);
  s.address = file.Get64(offset + 16);
  s.offset = file.Get64(offset + 24);
  s.size = file.Get64(offset + 32);
  s.link = file.Get32(offset + 40);
  s.info = file.Get32(offset + 44);
  s.alignment = file.Get64(offset + 48);
  s.entrySize = file.Get64(offset + 56);
  return s;
}

// Mirrors the order and widths of ReadSectionHeader; four 32-bit and six 64-bit numbers make up
// the 64 bytes.
void PutSectionHeader(const SectionHeader& s, std::uint8_t (&out)[SectionHeaderSize]) {
  Writer w(out);
  w.Put32(s.name);
  w.Put32(s.type);
  w.Put64(s.flags);
  w.Put64(s.address);
  w.Put64(s.offset);
  w.Put64(s.size);
  w.Put32(s.link);
  w.Put32(s.info);
  w.Put64(s.alignment);
  w.Put64(s.entrySize);
}

Damage Sections::NameOf(std::size_t index, std::string_view& name) const {
  name = {};
  const std::uint32_t at = index < headers.size() ? headers[index].name : names.Size();
  if (at >= names.Size()) return {"a section's name lies outside the names' table"};
  const auto* begin = reinterpret_cast<const char*>(names.Data()) + at;
  // The table ends in a zero (ReadSections checks it), so every name within it is terminated.
  name = std::string_view(begin);
  return {};
}

Damage ReadSections(const ByteView& file, Sections& s) {
  s = Sections{};
  if (Damage damage = ReadFileHeader(file, s.header)) return damage;
  const FileHeader& h = s.header;
  if (h.sectionHeaderCount == 0) return {"has no section headers"};
  if (h.sectionHeaderSize != SectionHeaderSize) {
    return {"has section headers of " + std::to_string(h.sectionHeaderSize) + " bytes, not " +
            std::to_string(SectionHeaderSize)};
  }
  if (h.sectionHeaderCount >= FirstReservedIndex) {
    return {"counts its sections in the extended form, which is not read here"};
  }
  // The count is at most FirstReservedIndex, so the product cannot overflow.
  if (!file.Holds(h.sectionHeadersOffset,
                  std::uint64_t{h.sectionHeaderCount} * SectionHeaderSize)) {
    return Outside("the file is cut short: its section header table");
  }
  s.headers.reserve(h.sectionHeaderCount);
  for (std::uint16_t i = 0; i < h.sectionHeaderCount; ++i) {
    s.headers.push_back(
        ReadSectionHeader(file, h.sectionHeadersOffset + std::uint64_t{i} * SectionHeaderSize));
  }
  if (h.sectionNamesIndex == 0 || h.sectionNamesIndex >= h.sectionHeaderCount) {
    return {"names no string table of section names"};
  }
  const SectionHeader& names = s.headers[h.sectionNamesIndex];
  if (names.type != SectionStrTab) return {"has section names that are no string table"};
  const std::optional<ByteView> table = file.Part(names.offset, names.size);
  if (!table) return Outside("the section names' table");
  s.names = *table;
  if (s.names.Size() == 0 || s.names.Data()[s.names.Size() - 1] != 0) {
    return {"has a section names' table that does not end in a zero byte"};
  }
  return {};
}

}  // namespace bundle::elf
