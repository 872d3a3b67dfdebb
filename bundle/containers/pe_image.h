// The headers of a 32- or 64-bit Windows image (PE32, PE32+), read into named fields and checked
// whole, and written back into a copy of the header bytes once a change has been planned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/containers/byte_view.h"

namespace bundle::pe {

// The data directory's entries that this code looks at.
inline constexpr std::size_t ResourceDirectory = 2;
inline constexpr std::size_t CertificateDirectory = 4;  // a file offset, not an address
inline constexpr std::size_t BaseRelocationDirectory = 5;

// The image's flags (the COFF header's Characteristics): it may use addresses above 2 GB, which a
// 64-bit Windows then gives a 32-bit process (up to 4 GB of address space, against 2 GB without).
inline constexpr std::uint16_t ImageLargeAddressAware = 0x0020;

// Section flags.
inline constexpr std::uint32_t SectionInitializedData = 0x00000040;
inline constexpr std::uint32_t SectionUninitializedData = 0x00000080;
inline constexpr std::uint32_t SectionDiscardable = 0x02000000;

struct DataDirectory {
  std::uint32_t address = 0;  // an address in the image; for the certificate table a file offset
  std::uint32_t size = 0;
};

struct SectionHeader {
  std::string name;  // up to 8 bytes as stored ("/4" names a string of the symbol table)
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t sizeOfRawData = 0;
  std::uint32_t pointerToRawData = 0;
  std::uint32_t characteristics = 0;

  // The end of its place in memory, rounded up as the loader maps it.
  std::uint64_t MappedEnd(std::uint32_t sectionAlignment) const;
};

// The fields of the headers that a resource section's rewrite reads or changes. Every offset is
// where the field lies in the file, so that WriteHeaders can put a changed value back.
struct Image {
  bool pe32Plus = false;
  std::uint32_t peOffset = 0;  // the "PE\0\0" signature, as the DOS header's e_lfanew gives it
  std::uint16_t numberOfSections = 0;
  std::uint16_t characteristics = 0;       // the image's flags, as ImageLargeAddressAware
  std::uint32_t pointerToSymbolTable = 0;  // the COFF symbol table, or 0
  std::uint32_t numberOfSymbols = 0;
  std::uint32_t sizeOfInitializedData = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t checkSum = 0;
  std::vector<DataDirectory> directories;
  std::vector<SectionHeader> sections;

  // Where the symbol table and the string table behind it end, or 0 without a symbol table:
  // behind the sections, or in the last section's raw data behind its contents.
  std::uint64_t symbolTableEnd = 0;
  // The end of everything the image owns in the file: headers, sections' raw data and symbol
  // and string table. A certificate table, if any, lies behind it.
  std::uint64_t end = 0;

  std::uint64_t sectionTable = 0;  // where the section table lies in the file

  bool LargeAddressAware() const { return (characteristics & ImageLargeAddressAware) != 0; }

  // Where the checksum field lies in the file.
  std::uint64_t CheckSumOffset() const;

  // Where the data directory's entry `index` lies in the file (an address and a size, 8 bytes);
  // past the directory when the image has fewer entries.
  std::uint64_t DirectoryEntryOffset(std::size_t index) const;
  // The directory's entry, or an empty one when the image has fewer entries.
  DataDirectory Directory(std::size_t index) const;
  // The section whose mapped extent holds `address`, or -1.
  int SectionAt(std::uint32_t address) const;
  // The file offset of [address, address + size), which must lie inside one section's raw
  // data; raises BundleError naming `what` otherwise.
  std::uint64_t FileOffset(std::uint32_t address, std::uint32_t size, const char* what) const;
};

// True when the file starts as a Windows executable does ("MZ").
bool LooksLikeImage(const std::uint8_t* file, std::size_t size);

// The image's headers, checked whole: the PE signature; PE32 or PE32+; alignments as the format
// allows them; the section table inside the headers; every section's raw data inside the file,
// file-aligned and in rising order; sections in memory in rising, non-overlapping order; the
// symbol and string table inside the file. Raises BundleError saying what is wrong.
Image ReadImage(ByteView file);

// Puts the fields of `image` (sections included; the section count must not change) into `headers`,
// a copy of the file's first SizeOfHeaders bytes.
void WriteHeaders(const Image& image, std::vector<std::uint8_t>& headers);

// The header checksum as the loader checks it: the file summed as 16-bit little-endian words with
// end-around carry, the checksum field taken as zero, plus the file's length. Fed in file order.
class Checksum {
 public:
  explicit Checksum(std::uint64_t checkSumOffset) : field_(checkSumOffset) {}
  void Add(const std::uint8_t* bytes, std::size_t size);
  std::uint32_t Value() const;

 private:
  std::uint64_t field_;
  std::uint64_t at_ = 0;  // bytes added so far
  std::uint64_t sum_ = 0;
};

inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace bundle::pe
