// The Linux container: a pre-installer is its stub, a 64-bit ELF program, with the rows in one
// section of its own that is not loaded. The section is found through the section headers, which
// GNU strip and objcopy --strip-all keep together with every section they do not strip, so a
// stripped pre-installer still finds its rows. The writer writes a new section header table and
// section names' table behind the stub's sections; the program's loaded image is not changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bundle/containers/container.h"

namespace bundle::linux_container {

// The section that carries the rows: SHT_PROGBITS, not allocated. Its bytes, numbers
// little-endian, offsets counted from the section's first byte:
//   DirectoryMagic[8] count:u32 version:u32 | count entries | the rows
// Entry of version 2 (FormatVersion), EntrySize bytes: type[NameFieldSize] name[NameFieldSize]
// offset:u64 size:u64 crc32c:u32 zero:u32, where crc32c is the CRC-32C (bundle/digest/crc32c.h)
// of the row's size bytes at offset. Version 1, which hzl made before rows had digests, has
// entries of OldEntrySize bytes that end with the size. Type and name are upper case, padded with
// zero bytes, at least one of which ends them. Each row starts at a multiple of RowAlignment,
// after the directory and after the row before it.
inline constexpr char BundleSectionName[] = ".hzl.bundle";
inline constexpr char DirectoryMagic[8] = {'H', 'Z', 'L', '-', 'R', 'O', 'W', 'S'};
inline constexpr std::uint32_t FormatVersion = 2;
inline constexpr std::uint32_t OldFormatVersion = 1;  // no digests
inline constexpr std::size_t DirectoryHeaderSize = 16;
inline constexpr std::size_t NameFieldSize = 16;
inline constexpr std::size_t OldEntrySize = 2 * NameFieldSize + 16;
inline constexpr std::size_t DigestAt = OldEntrySize;  // in an entry of version 2
inline constexpr std::size_t EntrySize = OldEntrySize + 8;
inline constexpr std::size_t RowAlignment = 16;

// The mark that only the stub's build gives a program (elf_stub_mark.cpp): an allocated note
// section, which strip keeps, holding one note of owner StubNoteOwner and type StubNoteType whose
// descriptor is the FormatVersion the stub reads (u32). hzl bundles only a stub of its own
// FormatVersion: an older stub would take rows it cannot check.
inline constexpr char StubMarkSectionName[] = ".note.hzl.stub";
inline constexpr char StubNoteOwner[4] = {'H', 'Z', 'L', '\0'};
inline constexpr std::uint32_t StubNoteType = 0x42545348;  // the bytes "HSTB"

// The product hands a row to the file in one write of SizeofResource bytes, a 32-bit number.
inline constexpr std::uint64_t MaxRowSize = 0xFFFFFFFFu;
// The product maps its whole file, so the rows must fit the address space of a 64-bit process
// many times over; 1 TiB keeps every offset sum far from overflowing.
inline constexpr std::uint64_t MaxTotalSize = std::uint64_t{1} << 40;

// True when the file is an ELF file: it begins with the ELF magic.
bool Claims(const std::uint8_t* file, std::size_t size);

// The reader raises nothing: the product reads its own rows with it. Each of its checks returns
// its damage, and hzl's forms below (linux_container_raising.cpp) raise it as BundleError.

// The damage of a stub that CheckStub refuses, none for a sound one.
Damage StubDamage(const Bytes& stub);

// The rows that Read gives, or the damage for which Read raises.
Damage ReadRows(const std::uint8_t* file, std::size_t size, std::vector<StoredRow>& rows);

// The end that End gives, or the damage for which End raises.
Damage FindEnd(const std::uint8_t* file, std::size_t size, std::uint64_t& end);

// Raises BundleError unless `stub` is a whole pre-installer stub with no bundle: a 64-bit
// little-endian ELF executable carrying the stub mark, whose headers and sections all lie inside
// the file, with no bundle section and nothing behind its last header or section. A stub of an
// older format is refused with a message that says so.
void CheckStub(const Bytes& stub);

// Writes the pre-installer of `stub` and `rows` to `out`, in file order, each row streamed from
// its source. Every row has the type ResourceType. Raises BundleError for a stub CheckStub refuses,
// for a name that does not fit its field, a row beyond MaxRowSize or rows beyond MaxTotalSize
// (before anything is written), and for a row that does not give the bytes its size says.
void Write(const Bytes& stub, RowSource& rows, const ByteSink& out);

// The rows of a pre-installer, in directory order, their places checked against the file: empty
// when it has no bundle section. Raises BundleError when the file is no sound ELF file, holds two
// bundle sections, or the section or its directory is damaged: outside the file, more entries
// than the section can hold, a name without its zero, a row outside the section, before the end
// of the one it follows, beyond MaxRowSize, or rows beyond MaxTotalSize, or a name held twice.
// Each row has its digest as stored, or none in a section of OldFormatVersion; the reader does
// not compute it.
std::vector<StoredRow> Read(const std::uint8_t* file, std::size_t size);

// Where the pre-installer ends: the end of its last header, section or segment. What lies behind
// belongs to no part of it. Raises BundleError when the file is no sound ELF file.
std::uint64_t End(const std::uint8_t* file, std::size_t size);

}  // namespace bundle::linux_container
