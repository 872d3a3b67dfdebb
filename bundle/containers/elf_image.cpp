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
  explicit Writer(std::uint8_t* out) : at_(out) {}
  void Put(std::uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Put16(std::uint16_t value) { Put(value, 2); }
  void Put32(std::uint32_t value) { Put(value, 4); }
  void Put64(std::uint64_t value) { Put(value, 8); }

 private:
  std::uint8_t* at_;
};

}  // namespace

bool HasMagic(const std::uint8_t* file, std::size_t size) {
  return size >= sizeof Magic && std::memcmp(file, Magic, sizeof Magic) == 0;
}

FileHeader ReadFileHeader(const ByteView& file) {
  if (!HasMagic(file.Data(), file.Size())) throw BundleError("is not an ELF file");
  const ByteView bytes = file.Sub(0, FileHeaderSize, "the ELF file header");
  FileHeader h;
  std::memcpy(h.ident, bytes.Data(), sizeof h.ident);
  if (h.ident[IdentClass] != Class64 || h.ident[IdentData] != DataLittle ||
      h.ident[IdentVersion] != CurrentVersion) {
    throw BundleError("is not a 64-bit little-endian ELF file of the current version");
  }
  h.type = bytes.U16(16, "e_type");
  h.machine = bytes.U16(18, "e_machine");
  h.version = bytes.U32(20, "e_version");
  h.entry = bytes.U64(24, "e_entry");
  h.programHeadersOffset = bytes.U64(32, "e_phoff");
  h.sectionHeadersOffset = bytes.U64(40, "e_shoff");
  h.flags = bytes.U32(48, "e_flags");
  h.headerSize = bytes.U16(52, "e_ehsize");
  h.programHeaderSize = bytes.U16(54, "e_phentsize");
  h.programHeaderCount = bytes.U16(56, "e_phnum");
  h.sectionHeaderSize = bytes.U16(58, "e_shentsize");
  h.sectionHeaderCount = bytes.U16(60, "e_shnum");
  h.sectionNamesIndex = bytes.U16(62, "e_shstrndx");
  if (h.version != CurrentVersion || h.headerSize != FileHeaderSize) {
    throw BundleError("has an ELF file header of another version or size");
  }
  return h;
}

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

std::vector<ProgramHeader> ReadProgramHeaders(const ByteView& file, const FileHeader& h) {
  if (h.programHeaderSize != ProgramHeaderSize) {
    throw BundleError("its program headers are not of " + std::to_string(ProgramHeaderSize) +
                      " bytes");
  }
  // A count of 16 bits: the product cannot overflow.
  const ByteView table = file.Sub(
      h.programHeadersOffset, std::uint64_t{h.programHeaderCount} * ProgramHeaderSize,
      "the program header table");
  std::vector<ProgramHeader> headers;
  headers.reserve(h.programHeaderCount);
  for (std::uint16_t i = 0; i < h.programHeaderCount; ++i) {
    const ByteView bytes = table.Sub(std::uint64_t{i} * ProgramHeaderSize, ProgramHeaderSize,
                                     "a program header");
    ProgramHeader p;
    p.type = bytes.U32(0, "p_type");
    p.flags = bytes.U32(4, "p_flags");
    p.offset = bytes.U64(8, "p_offset");
    p.fileSize = bytes.U64(32, "p_filesz");
    file.Sub(p.offset, p.fileSize, "a segment");
    headers.push_back(p);
  }
  return headers;
}

SectionHeader ReadSectionHeader(const ByteView& file, std::uint64_t offset) {
  const ByteView bytes = file.Sub(offset, SectionHeaderSize, "a section header");
  SectionHeader s;
  s.name = bytes.U32(0, "sh_name");
  s.type = bytes.U32(4, "sh_type");
  s.flags = bytes.U64(8, "sh_flags");
  s.address = bytes.U64(16, "sh_addr");
  s.offset = bytes.U64(24, "sh_offset");
  s.size = bytes.U64(32, "sh_size");
  s.link = bytes.U32(40, "sh_link");
  s.info = bytes.U32(44, "sh_info");
  s.alignment = bytes.U64(48, "sh_addralign");
  s.entrySize = bytes.U64(56, "sh_entsize");
  return s;
}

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

std::string_view Sections::NameOf(std::size_t index) const {
  const std::uint32_t at = headers.at(index).name;
  if (at >= names.Size()) throw BundleError("a section's name lies outside the names' table");
  const auto* begin = reinterpret_cast<const char*>(names.Data()) + at;
  // The table ends in a zero (ReadSections checks it), so every name within it is terminated.
  return std::string_view(begin);
}

Sections ReadSections(const ByteView& file) {
  Sections s;
  s.header = ReadFileHeader(file);
  const FileHeader& h = s.header;
  if (h.sectionHeaderCount == 0) throw BundleError("has no section headers");
  if (h.sectionHeaderSize != SectionHeaderSize) {
    throw BundleError("has section headers of " + std::to_string(h.sectionHeaderSize) +
                      " bytes, not " + std::to_string(SectionHeaderSize));
  }
  if (h.sectionHeaderCount >= FirstReservedIndex) {
    throw BundleError("counts its sections in the extended form, which is not read here");
  }
  // The count is at most FirstReservedIndex, so the product cannot overflow.
  file.Sub(h.sectionHeadersOffset, std::uint64_t{h.sectionHeaderCount} * SectionHeaderSize,
           "the file is cut short: its section header table");
  s.headers.reserve(h.sectionHeaderCount);
  for (std::uint16_t i = 0; i < h.sectionHeaderCount; ++i) {
    s.headers.push_back(
        ReadSectionHeader(file, h.sectionHeadersOffset + std::uint64_t{i} * SectionHeaderSize));
  }
  if (h.sectionNamesIndex == 0 || h.sectionNamesIndex >= h.sectionHeaderCount) {
    throw BundleError("names no string table of section names");
  }
  const SectionHeader& names = s.headers[h.sectionNamesIndex];
  if (names.type != SectionStrTab) throw BundleError("has section names that are no string table");
  s.names = file.Sub(names.offset, names.size, "the section names' table");
  if (s.names.Size() == 0 || s.names.Data()[s.names.Size() - 1] != 0) {
    throw BundleError("has a section names' table that does not end in a zero byte");
  }
  return s;
}

}  // namespace bundle::elf
