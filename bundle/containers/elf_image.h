// The parts of a 64-bit little-endian ELF file that the Linux container reads and writes: the file
// header and the section headers as named fields, each read whole from bounds-checked bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/container.h"

namespace bundle::elf {

inline constexpr std::uint8_t Magic[4] = {0x7F, 'E', 'L', 'F'};
inline constexpr std::uint8_t Class64 = 2;     // e_ident[EI_CLASS]
inline constexpr std::uint8_t DataLittle = 1;  // e_ident[EI_DATA]
inline constexpr std::uint8_t CurrentVersion = 1;
inline constexpr std::size_t IdentClass = 4;
inline constexpr std::size_t IdentData = 5;
inline constexpr std::size_t IdentVersion = 6;

inline constexpr std::uint16_t TypeExecutable = 2;  // ET_EXEC
inline constexpr std::uint16_t TypeShared = 3;      // ET_DYN: a position-independent executable

inline constexpr std::size_t FileHeaderSize = 64;
inline constexpr std::size_t ProgramHeaderSize = 56;
inline constexpr std::size_t SectionHeaderSize = 64;

// Section indices from here up are special (SHN_LORESERVE); a file with that many sections keeps
// its count elsewhere, which this reader does not follow.
inline constexpr std::uint16_t FirstReservedIndex = 0xFF00;

inline constexpr std::uint32_t SectionNull = 0;      // SHT_NULL
inline constexpr std::uint32_t SectionProgBits = 1;  // SHT_PROGBITS
inline constexpr std::uint32_t SectionStrTab = 3;    // SHT_STRTAB
inline constexpr std::uint32_t SectionNote = 7;      // SHT_NOTE
inline constexpr std::uint32_t SectionNoBits = 8;    // SHT_NOBITS: takes no room in the file
inline constexpr std::uint64_t FlagAlloc = 0x2;      // SHF_ALLOC: part of the loaded image

struct FileHeader {
  std::uint8_t ident[16] = {};
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t version = 0;
  std::uint64_t entry = 0;
  std::uint64_t programHeadersOffset = 0;  // e_phoff
  std::uint64_t sectionHeadersOffset = 0;  // e_shoff
  std::uint32_t flags = 0;
  std::uint16_t headerSize = 0;          // e_ehsize
  std::uint16_t programHeaderSize = 0;   // e_phentsize
  std::uint16_t programHeaderCount = 0;  // e_phnum
  std::uint16_t sectionHeaderSize = 0;   // e_shentsize
  std::uint16_t sectionHeaderCount = 0;  // e_shnum
  std::uint16_t sectionNamesIndex = 0;   // e_shstrndx
};

struct SectionHeader {
  std::uint32_t name = 0;  // offset of its name in the section names' string table
  std::uint32_t type = 0;
  std::uint64_t flags = 0;
  std::uint64_t address = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint32_t link = 0;
  std::uint32_t info = 0;
  std::uint64_t alignment = 0;
  std::uint64_t entrySize = 0;

  // The bytes the section takes in the file: none for SHT_NOBITS and SHT_NULL.
  std::uint64_t FileSize() const { return type == SectionNoBits || type == SectionNull ? 0 : size; }
};

// One segment of the loaded image (a program header); only the place of its bytes in the file
// matters here.
struct ProgramHeader {
  std::uint32_t type = 0;
  std::uint32_t flags = 0;
  std::uint64_t offset = 0;    // p_offset
  std::uint64_t fileSize = 0;  // p_filesz
};

// True when the bytes begin with the ELF magic, whatever follows.
bool HasMagic(const std::uint8_t* file, std::size_t size);

// Each reader comes in two forms: one that returns its damage (for the product, which reads its
// own file with them) and one that raises it as BundleError (for hzl; elf_image_raising.cpp).

// The file header of a 64-bit little-endian ELF file of the current version; damage for any
// other file or a header that is cut short.
Damage ReadFileHeader(const ByteView& file, FileHeader& header);
FileHeader ReadFileHeader(const ByteView& file);
void PutFileHeader(const FileHeader& header, std::uint8_t (&out)[FileHeaderSize]);

// The program headers that `header` names, each read whole from inside the file; damage when
// the table or any segment's bytes lie outside it.
Damage ReadProgramHeaders(const ByteView& file, const FileHeader& header,
                          std::vector<ProgramHeader>& headers);
std::vector<ProgramHeader> ReadProgramHeaders(const ByteView& file, const FileHeader& header);

// The section header at `offset`, which the caller has seen inside the file.
SectionHeader ReadSectionHeader(const ByteView& file, std::uint64_t offset);
void PutSectionHeader(const SectionHeader& header, std::uint8_t (&out)[SectionHeaderSize]);

// A file's section headers and the string table that names them, checked against the file: the
// header table lies inside it, holds as many entries as the header says and no more than
// FirstReservedIndex, and the names' table is a string table inside the file, ending in a zero.
// The other sections' places are not checked here; a reader checks those it uses.
struct Sections {
  FileHeader header;
  std::vector<SectionHeader> headers;
  ByteView names{nullptr, 0};

  // The name of section `index` (one of `headers`); damage when it does not lie in the names'
  // table.
  Damage NameOf(std::size_t index, std::string_view& name) const;
  std::string_view NameOf(std::size_t index) const;
};

Damage ReadSections(const ByteView& file, Sections& sections);
Sections ReadSections(const ByteView& file);

}  // namespace bundle::elf
