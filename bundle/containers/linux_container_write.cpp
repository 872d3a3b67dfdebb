// The Linux container's writer: the stub's bytes, the rows' section streamed behind them, and a
// new section names' table and section header table that take the section in. Apart from the
// reader, so that a program that only reads its rows links none of it.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bundle/bundle_table.h"  // ResourceType
#include "bundle/containers/byte_view.h"
#include "bundle/containers/elf_image.h"
#include "bundle/containers/linux_container.h"
#include "bundle/digest/crc32c.h"

namespace bundle::linux_container {
namespace {

// Section headers are 8-byte numbers: the table starts at a multiple of 8.
constexpr std::uint64_t HeaderTableAlignment = 8;
constexpr std::uint8_t Zeros[RowAlignment] = {};

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A name field: an upper-case copy of `text`, padded with zero bytes.
void PutName(std::uint8_t* field, std::string_view text, const char* what) {
  if (text.empty() || text.size() >= NameFieldSize || text.find('\0') != text.npos) {
    throw BundleError(std::string("a row's ") + what + " of 1 to " +
                      std::to_string(NameFieldSize - 1) + " characters: '" + std::string(text) +
                      "'");
  }
  std::memset(field, 0, NameFieldSize);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    field[i] = static_cast<std::uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
}

void Put(std::uint8_t* at, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Hands bytes to `out`, counting them.
struct CountingSink {
  const ByteSink& out;
  std::uint64_t written = 0;
  void operator()(const std::uint8_t* bytes, std::size_t size) {
    out(bytes, size);
    written += size;
  }
  void Pad(std::uint64_t to) {
    while (written < to) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(to - written, sizeof Zeros));
      (*this)(Zeros, n);
    }
  }
};

}  // namespace

void Write(const Bytes& stub, RowSource& rows, const ByteSink& out) {
  CheckStub(stub);
  const ByteView file(stub.data(), stub.size());
  const elf::Sections s = elf::ReadSections(file);
  if (s.headers.size() + 1 >= elf::FirstReservedIndex) {
    throw BundleError("the stub has too many sections to add one");
  }

  // The section: its directory, then each row at the next multiple of RowAlignment.
  const std::size_t count = rows.Count();
  Bytes directory(DirectoryHeaderSize + count * EntrySize);
  std::memcpy(directory.data(), DirectoryMagic, sizeof DirectoryMagic);
  Put(directory.data() + 8, count, 4);
  Put(directory.data() + 12, FormatVersion, 4);
  std::vector<std::uint64_t> offsets(count);
  std::uint64_t sectionSize = directory.size();
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t size = rows.Size(i);
    const std::string name = rows.ResourceName(i);
    if (size > MaxRowSize) {
      throw BundleError("row " + name + " has " + std::to_string(size) + " bytes, more than the " +
                        std::to_string(MaxRowSize) + " a Linux pre-installer can carry in one row");
    }
    total += size;
    if (total > MaxTotalSize) {
      throw BundleError("the rows have more than the " + std::to_string(MaxTotalSize) +
                        " bytes a Linux pre-installer can carry");
    }
    std::uint8_t* entry = directory.data() + DirectoryHeaderSize + i * EntrySize;
    PutName(entry, ResourceType, "type");
    PutName(entry + NameFieldSize, name, "name");
    offsets[i] = AlignUp(sectionSize, RowAlignment);
    Put(entry + 2 * NameFieldSize, offsets[i], 8);
    Put(entry + 2 * NameFieldSize + 8, size, 8);
    sectionSize = offsets[i] + size;
  }
  // The digests, a read of each row ahead of the one that writes it, once every row is known
  // to fit.
  std::vector<std::uint32_t> digests(count);
  for (std::size_t i = 0; i < count; ++i) {
    digests[i] = RowDigest(rows, i);
    Put(directory.data() + DirectoryHeaderSize + i * EntrySize + DigestAt, digests[i], 4);
  }

  // The stub's bytes stay as they are up to the end of its last part other than its section
  // header table and names' table, which are written anew behind the rows.
  std::uint64_t kept = std::max<std::uint64_t>(
      elf::FileHeaderSize, s.header.programHeadersOffset +
                               std::uint64_t{s.header.programHeaderCount} * elf::ProgramHeaderSize);
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    if (i == s.header.sectionNamesIndex) continue;
    kept = std::max(kept, s.headers[i].offset + s.headers[i].FileSize());
  }
  // Every byte the loader maps stays, whatever section it belongs to or none.
  for (const elf::ProgramHeader& segment : elf::ReadProgramHeaders(file, s.header)) {
    kept = std::max(kept, segment.offset + segment.fileSize);
  }
  const std::uint64_t sectionOffset = AlignUp(kept, RowAlignment);
  Bytes names(s.names.Data(), s.names.Data() + s.names.Size());
  const auto nameAt = static_cast<std::uint32_t>(names.size());
  names.insert(names.end(), BundleSectionName, BundleSectionName + sizeof BundleSectionName);
  const std::uint64_t namesOffset = sectionOffset + sectionSize;
  const std::uint64_t headersOffset = AlignUp(namesOffset + names.size(), HeaderTableAlignment);

  elf::FileHeader header = s.header;
  header.sectionHeadersOffset = headersOffset;
  header.sectionHeaderCount = static_cast<std::uint16_t>(s.headers.size() + 1);
  std::vector<elf::SectionHeader> headers = s.headers;
  headers[s.header.sectionNamesIndex].offset = namesOffset;
  headers[s.header.sectionNamesIndex].size = names.size();
  elf::SectionHeader bundle;
  bundle.name = nameAt;
  bundle.type = elf::SectionProgBits;
  bundle.offset = sectionOffset;
  bundle.size = sectionSize;
  bundle.alignment = RowAlignment;
  headers.push_back(bundle);

  CountingSink sink{out};
  std::uint8_t headerBytes[elf::FileHeaderSize];
  elf::PutFileHeader(header, headerBytes);
  sink(headerBytes, sizeof headerBytes);
  sink(stub.data() + elf::FileHeaderSize, static_cast<std::size_t>(kept - elf::FileHeaderSize));
  sink.Pad(sectionOffset);
  sink(directory.data(), directory.size());
  for (std::size_t i = 0; i < count; ++i) {
    sink.Pad(sectionOffset + offsets[i]);
    const std::uint64_t start = sink.written;
    const std::uint64_t size = rows.Size(i);
    std::uint32_t crc = 0;
    rows.Read(i, [&](const std::uint8_t* bytes, std::size_t n) {
      if (n > size - (sink.written - start)) {
        throw BundleError("row " + rows.ResourceName(i) + " gave more bytes than its size");
      }
      crc = digest::Crc32c(bytes, n, crc);
      sink(bytes, n);
    });
    if (sink.written - start != size) {
      throw BundleError("row " + rows.ResourceName(i) + " gave fewer bytes than its size");
    }
    if (crc != digests[i]) {
      throw BundleError("row " + rows.ResourceName(i) + " changed while it was written");
    }
  }
  sink(names.data(), names.size());
  sink.Pad(headersOffset);
  for (const elf::SectionHeader& section : headers) {
    std::uint8_t bytes[elf::SectionHeaderSize];
    elf::PutSectionHeader(section, bytes);
    sink(bytes, sizeof bytes);
  }
}

}  // namespace bundle::linux_container
