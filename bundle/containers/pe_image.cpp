// The PE headers as named fields: where each lies, how it is checked, how it is written back.
#include "bundle/containers/pe_image.h"

#include <algorithm>

#include "bundle/containers/container.h"
#include "bundle/containers/shown_text.h"

namespace bundle::pe {
namespace {

// The layout of the headers, as the PE format names its fields. Offsets are from the start of
// the structure that holds the field.
namespace dos {
constexpr std::uint64_t NewHeader = 0x3C;  // e_lfanew
constexpr std::uint64_t Size = 0x40;
}  // namespace dos

constexpr std::uint32_t PeSignature = 0x00004550;  // "PE\0\0"
constexpr std::uint64_t PeSignatureSize = 4;

namespace coff {
constexpr std::uint64_t NumberOfSections = 2;
constexpr std::uint64_t PointerToSymbolTable = 8;
constexpr std::uint64_t NumberOfSymbols = 12;
constexpr std::uint64_t SizeOfOptionalHeader = 16;
constexpr std::uint64_t Characteristics = 18;
constexpr std::uint64_t Size = 20;
// Symbol records have a fixed size, so ReadImage finds the string table behind them by
// multiplying.
constexpr std::uint64_t SymbolSize = 18;
constexpr std::uint64_t StringTableLengthSize = 4;
}  // namespace coff

namespace optional {
constexpr std::uint16_t Pe32Magic = 0x10B;
constexpr std::uint16_t Pe32PlusMagic = 0x20B;
constexpr std::uint64_t Magic = 0;
constexpr std::uint64_t SizeOfInitializedData = 8;
constexpr std::uint64_t SectionAlignment = 32;
constexpr std::uint64_t FileAlignment = 36;
constexpr std::uint64_t SizeOfImage = 56;
constexpr std::uint64_t SizeOfHeaders = 60;
constexpr std::uint64_t CheckSum = 64;
// The offsets above serve both formats. From here they part: PE32+ has wider fields before the
// count, which puts it 16 bytes further on.
constexpr std::uint64_t Pe32NumberOfRvaAndSizes = 92;
constexpr std::uint64_t Pe32PlusNumberOfRvaAndSizes = 108;
constexpr std::uint64_t NumberOfRvaAndSizesSize = 4;
constexpr std::uint32_t MaxDirectories = 16;
constexpr std::uint64_t DirectoryEntrySize = 8;
}  // namespace optional

namespace section {
constexpr std::uint64_t Name = 0;
constexpr std::uint64_t NameSize = 8;
constexpr std::uint64_t VirtualSize = 8;
constexpr std::uint64_t VirtualAddress = 12;
constexpr std::uint64_t SizeOfRawData = 16;
constexpr std::uint64_t PointerToRawData = 20;
constexpr std::uint64_t Characteristics = 36;
constexpr std::uint64_t HeaderSize = 40;
}  // namespace section

// The largest alignments the format allows: 64 KB in the file; in memory a power of two that an
// image of 32-bit sizes can use.
constexpr std::uint32_t MaxFileAlignment = 0x10000;
constexpr std::uint32_t MaxSectionAlignment = 0x10000000;

std::uint64_t CoffOffset(const Image& image) {
  return image.peOffset + PeSignatureSize;
}
std::uint64_t OptionalOffset(const Image& image) {
  return CoffOffset(image) + coff::Size;
}
// With peOffset 0x80 the optional header starts at 0x98, so the directories start at 0xF8 in PE32
// (92 + 4 further) and at 0x108 in PE32+ (108 + 4 further).
std::uint64_t DirectoriesOffset(const Image& image) {
  return OptionalOffset(image) +
         (image.pe32Plus ? optional::Pe32PlusNumberOfRvaAndSizes
                         : optional::Pe32NumberOfRvaAndSizes) +
         optional::NumberOfRvaAndSizesSize;
}

[[noreturn]] void Damaged(const std::string& why) {
  throw BundleError("has damaged headers: " + why);
}

// Taking 1 from a power of two flips its single set bit and those below, so 0x1000 & 0xFFF is 0.
// Zero is refused because alignments are used as divisors.
bool PowerOfTwo(std::uint32_t v) {
  return v != 0 && (v & (v - 1)) == 0;
}

// Writes the low `width` bytes of the value, little-endian: 0x1234 in two bytes becomes 34 12. The
// range test subtracts rather than adds, so a huge `at` cannot wrap past it.
void Put(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint64_t value, unsigned width) {
  if (at > bytes.size() || width > bytes.size() - at) {
    throw BundleError("has a header field outside its headers");
  }
  for (unsigned i = 0; i < width; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// A virtualSize of 0 means the raw size counts instead. The sum is made in 64 bits, so a section
// near the top of the address space cannot wrap to a low end. With alignment 0x1000, a section at
// 0x1000 of size 0x234 ends at 0x2000.
std::uint64_t SectionHeader::MappedEnd(std::uint32_t sectionAlignment) const {
  const std::uint32_t extent = virtualSize != 0 ? virtualSize : sizeOfRawData;
  return AlignUp(std::uint64_t{virtualAddress} + extent, sectionAlignment);
}

std::uint64_t Image::CheckSumOffset() const {
  return OptionalOffset(*this) + optional::CheckSum;
}

std::uint64_t Image::DirectoryEntryOffset(std::size_t index) const {
  return DirectoriesOffset(*this) + index * optional::DirectoryEntrySize;
}

// The empty entry has address and size 0, which ReadResourceTree takes as an image without
// resources.
DataDirectory Image::Directory(std::size_t index) const {
  return index < directories.size() ? directories[index] : DataDirectory{};
}

// Goes by the extent in memory, which can be longer than the raw data, so a hit does not mean that
// the address has bytes in the file. ReadResourceTree tests that separately. Addresses within the
// headers give -1.
int Image::SectionAt(std::uint32_t address) const {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const SectionHeader& s = sections[i];
    if (address >= s.virtualAddress && address < s.MappedEnd(sectionAlignment)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Goes by the raw size, since only those bytes exist in the file. For a section at address 0x3000
// with 0x400 raw bytes at file offset 0x1200, address 0x3010 with size 0x20 gives 0x1210.
std::uint64_t Image::FileOffset(std::uint32_t address, std::uint32_t size, const char* what) const {
  for (const SectionHeader& s : sections) {
    if (address < s.virtualAddress) continue;
    const std::uint64_t into = address - s.virtualAddress;
    // `into` is compared first so that the subtraction cannot go below zero. An empty range
    // exactly at the end of the raw data passes.
    if (into <= s.sizeOfRawData && size <= s.sizeOfRawData - into) {
      return s.pointerToRawData + into;
    }
  }
  throw BundleError(std::string(what) + " lies outside the image's sections");
}

bool LooksLikeImage(const std::uint8_t* file, std::size_t size) {
  return size >= 2 && file[0] == 'M' && file[1] == 'Z';
}

Image ReadImage(ByteView file) {
  if (!LooksLikeImage(file.Data(), file.Size())) {
    throw BundleError("is not a Windows executable (no MZ header)");
  }
  Image image;
  if (!file.Holds(0, dos::Size)) throw BundleError("is not a Windows executable (no PE header)");
  image.peOffset = file.U32(dos::NewHeader, "the PE header's offset");
  if (!file.Holds(image.peOffset, PeSignatureSize + coff::Size) ||
      file.U32(image.peOffset, "the PE signature") != PeSignature) {
    throw BundleError("is not a Windows executable (no PE header)");
  }
  const std::uint64_t coffAt = CoffOffset(image);
  image.numberOfSections = file.U16(coffAt + coff::NumberOfSections, "the section count");
  image.pointerToSymbolTable = file.U32(coffAt + coff::PointerToSymbolTable, "the symbol table");
  image.numberOfSymbols = file.U32(coffAt + coff::NumberOfSymbols, "the symbol count");
  const std::uint16_t optionalSize =
      file.U16(coffAt + coff::SizeOfOptionalHeader, "the optional header's size");
  image.characteristics = file.U16(coffAt + coff::Characteristics, "the image's flags");

  const std::uint64_t opt = OptionalOffset(image);
  const ByteView optionalHeader = file.Sub(opt, optionalSize, "the optional header");
  const std::uint16_t magic = optionalHeader.U16(optional::Magic, "the optional header's magic");
  if (magic != optional::Pe32Magic && magic != optional::Pe32PlusMagic) {
    throw BundleError("is not a Windows executable image (no PE32 optional header)");
  }
  image.pe32Plus = magic == optional::Pe32PlusMagic;
  image.sizeOfInitializedData =
      optionalHeader.U32(optional::SizeOfInitializedData, "SizeOfInitializedData");
  image.sectionAlignment = optionalHeader.U32(optional::SectionAlignment, "SectionAlignment");
  image.fileAlignment = optionalHeader.U32(optional::FileAlignment, "FileAlignment");
  image.sizeOfImage = optionalHeader.U32(optional::SizeOfImage, "SizeOfImage");
  image.sizeOfHeaders = optionalHeader.U32(optional::SizeOfHeaders, "SizeOfHeaders");
  image.checkSum = optionalHeader.U32(optional::CheckSum, "CheckSum");
  const std::uint64_t countAt =
      image.pe32Plus ? optional::Pe32PlusNumberOfRvaAndSizes : optional::Pe32NumberOfRvaAndSizes;
  const std::uint32_t directoryCount = optionalHeader.U32(countAt, "NumberOfRvaAndSizes");
  if (directoryCount > optional::MaxDirectories) Damaged("more data directories than 16");
  const std::uint64_t directoriesAt = countAt + optional::NumberOfRvaAndSizesSize;
  const ByteView directories = optionalHeader.Sub(
      directoriesAt, directoryCount * optional::DirectoryEntrySize, "the data directory");
  for (std::uint32_t i = 0; i < directoryCount; ++i) {
    const std::uint64_t at = i * optional::DirectoryEntrySize;
    image.directories.push_back(
        {directories.U32(at, "the data directory"), directories.U32(at + 4, "the data directory")});
  }

  if (!PowerOfTwo(image.fileAlignment) || image.fileAlignment > MaxFileAlignment ||
      !PowerOfTwo(image.sectionAlignment) || image.sectionAlignment > MaxSectionAlignment ||
      image.sectionAlignment < image.fileAlignment) {
    Damaged("section or file alignment");
  }

  image.sectionTable = opt + optionalSize;
  const std::uint64_t tableSize = image.numberOfSections * section::HeaderSize;
  if (image.sectionTable + tableSize > image.sizeOfHeaders) {
    Damaged("the section table lies outside SizeOfHeaders");
  }
  if (image.sizeOfHeaders > file.Size()) Damaged("SizeOfHeaders lies outside the file");
  const ByteView table = file.Sub(image.sectionTable, tableSize, "the section table");
  std::uint64_t rawEnd = image.sizeOfHeaders;
  std::uint64_t mappedEnd = AlignUp(image.sizeOfHeaders, image.sectionAlignment);
  for (std::uint16_t i = 0; i < image.numberOfSections; ++i) {
    const std::uint64_t at = i * section::HeaderSize;
    SectionHeader s;
    const ByteView name = table.Sub(at + section::Name, section::NameSize, "a section name");
    s.name.assign(reinterpret_cast<const char*>(name.Data()), section::NameSize);
    s.name.resize(std::min(s.name.find('\0'), s.name.size()));
    s.virtualSize = table.U32(at + section::VirtualSize, "VirtualSize");
    s.virtualAddress = table.U32(at + section::VirtualAddress, "VirtualAddress");
    s.sizeOfRawData = table.U32(at + section::SizeOfRawData, "SizeOfRawData");
    s.pointerToRawData = table.U32(at + section::PointerToRawData, "PointerToRawData");
    s.characteristics = table.U32(at + section::Characteristics, "a section's flags");
    if (s.virtualAddress % image.sectionAlignment != 0 || s.virtualAddress < mappedEnd) {
      Damaged("section " + ShownText(s.name) + " overlaps another in memory or is not aligned");
    }
    mappedEnd = s.MappedEnd(image.sectionAlignment);
    if (s.sizeOfRawData != 0) {
      if (s.pointerToRawData % image.fileAlignment != 0 ||
          s.sizeOfRawData % image.fileAlignment != 0) {
        Damaged("section " + ShownText(s.name) + "'s raw data is not file-aligned");
      }
      if (s.pointerToRawData < rawEnd) {
        Damaged("section " + ShownText(s.name) +
                "'s raw data overlaps the headers or another section");
      }
      if (!file.Holds(s.pointerToRawData, s.sizeOfRawData)) {
        Damaged("section " + ShownText(s.name) + " lies outside the file");
      }
      rawEnd = std::uint64_t{s.pointerToRawData} + s.sizeOfRawData;
    }
    image.sections.push_back(std::move(s));
  }
  if (image.sizeOfImage != mappedEnd) Damaged("SizeOfImage is not the end of the last section");

  image.end = rawEnd;
  if (image.pointerToSymbolTable != 0) {
    // Behind the sections, as the linker and objcopy put it, or in the last section's raw data
    // behind its contents, where the release build moves the table of long section names.
    const SectionHeader* last = nullptr;
    for (const SectionHeader& s : image.sections) {
      if (s.sizeOfRawData != 0) last = &s;
    }
    const bool inside = image.pointerToSymbolTable < rawEnd;
    if (inside && (last == nullptr || image.pointerToSymbolTable <
                                          std::uint64_t{last->pointerToRawData} +
                                              std::min(last->virtualSize, last->sizeOfRawData))) {
      Damaged("the symbol table overlaps the sections");
    }
    const std::uint64_t strings =
        image.pointerToSymbolTable + std::uint64_t{image.numberOfSymbols} * coff::SymbolSize;
    const std::uint32_t stringsSize = file.U32(strings, "the symbol table's string table");
    if (stringsSize < coff::StringTableLengthSize || !file.Holds(strings, stringsSize)) {
      Damaged("the symbol table's string table lies outside the file");
    }
    image.symbolTableEnd = strings + stringsSize;
    if (inside && image.symbolTableEnd > rawEnd) {
      Damaged("the symbol table runs out of the last section");
    }
    image.end = std::max(rawEnd, image.symbolTableEnd);
  }
  return image;
}

// Only the fields put here change; all other bytes of `headers` stay. Alignments, SizeOfHeaders
// and the directory count are not written, so changing them in `image` has no effect on the
// output. The positions come from peOffset, pe32Plus and sectionTable, which must stay as
// ReadImage set them.
void WriteHeaders(const Image& image, std::vector<std::uint8_t>& headers) {
  const std::uint64_t coffAt = CoffOffset(image);
  const std::uint64_t opt = OptionalOffset(image);
  Put(headers, coffAt + coff::NumberOfSections, image.sections.size(), 2);
  Put(headers, coffAt + coff::PointerToSymbolTable, image.pointerToSymbolTable, 4);
  Put(headers, opt + optional::SizeOfInitializedData, image.sizeOfInitializedData, 4);
  Put(headers, opt + optional::SizeOfImage, image.sizeOfImage, 4);
  Put(headers, opt + optional::CheckSum, image.checkSum, 4);
  const std::uint64_t directoriesAt = DirectoriesOffset(image);
  for (std::size_t i = 0; i < image.directories.size(); ++i) {
    const std::uint64_t at = directoriesAt + i * optional::DirectoryEntrySize;
    Put(headers, at, image.directories[i].address, 4);
    Put(headers, at + 4, image.directories[i].size, 4);
  }
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const SectionHeader& s = image.sections[i];
    const std::uint64_t at = image.sectionTable + i * section::HeaderSize;
    // All 8 bytes are written, with zeros behind a short name, so nothing of a longer old name
    // remains.
    for (std::uint64_t c = 0; c < section::NameSize; ++c) {
      Put(headers, at + section::Name + c, c < s.name.size() ? s.name[c] : 0, 1);
    }
    Put(headers, at + section::VirtualSize, s.virtualSize, 4);
    Put(headers, at + section::VirtualAddress, s.virtualAddress, 4);
    Put(headers, at + section::SizeOfRawData, s.sizeOfRawData, 4);
    Put(headers, at + section::PointerToRawData, s.pointerToRawData, 4);
    Put(headers, at + section::Characteristics, s.characteristics, 4);
  }
}

// Chunks may have any size, because at_ carries the position across calls. Bytes 34 12 at an even
// position add 0x1234 as a word; split over two calls they add 0x34 and then 0x1200, the same
// total.
void Checksum::Add(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  // Byte by byte around the checksum field and at an odd position; word by word elsewhere.
  while (i < size) {
    const std::uint64_t at = at_ + i;
    // A word is taken only when both its bytes are clear of the field. ReadImage accepts an odd
    // peOffset, so the field may begin in the middle of a word.
    if ((at & 1) == 0 && i + 1 < size && (at + 1 < field_ || at >= field_ + 4)) {
      sum_ += bytes[i] | std::uint32_t{bytes[i + 1]} << 8;
      i += 2;
    } else {
      const bool inField = at >= field_ && at < field_ + 4;
      sum_ += inField ? 0 : std::uint32_t{bytes[i]} << (8 * (at & 1));
      i += 1;
    }
    // Folding the high part into the low keeps the end-around sum, as 0x10000 counts as 1, and
    // stops the total from growing without bound on large files.
    if (sum_ >> 32) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  at_ += size;
}

// Folds a copy, so more bytes can still be added afterwards. A sum of 0x1FFFF becomes 0x10000 and
// then 1, which is why one fold is not enough.
std::uint32_t Checksum::Value() const {
  std::uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The length is added after folding and is not folded itself: a folded sum of 0x1234 over
  // 0x10000 bytes gives 0x11234. at_ is the file's length only once the whole file has been added.
  return static_cast<std::uint32_t>(sum + at_);
}

}  // namespace bundle::pe
