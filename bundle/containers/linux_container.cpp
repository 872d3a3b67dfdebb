// The Linux container's writer and reader: the rows' section, its entry in a new section header
// table, and the checks of a stub and of a pre-installer's directory.
#include "bundle/containers/linux_container.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/elf_image.h"

namespace bundle::linux_container {
namespace {

constexpr char RowType[] = "FILE";
// Section headers are 8-byte numbers: the table starts at a multiple of 8.
constexpr std::uint64_t HeaderTableAlignment = 8;
constexpr std::uint8_t Zeros[RowAlignment] = {};

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

BundleError NotAStub(const std::string& why) {
  return BundleError("is not a pre-installer stub: " + why);
}

// The index of the bundle section, or 0 (the null section) when there is none.
std::size_t BundleSectionIndex(const elf::Sections& s) {
  std::size_t found = 0;
  for (std::size_t i = 1; i < s.headers.size(); ++i) {
    if (s.NameOf(i) != BundleSectionName) continue;
    if (found != 0) throw BundleError("holds two bundle sections");
    found = i;
  }
  return found;
}

// The end of the last header or section of the file's image: what lies behind it belongs to no
// part of the ELF file.
std::uint64_t ImageEnd(const elf::Sections& s) {
  const elf::FileHeader& h = s.header;
  std::uint64_t end = elf::FileHeaderSize;
  end = std::max(
      end, h.programHeadersOffset + std::uint64_t{h.programHeaderCount} * elf::ProgramHeaderSize);
  end = std::max(
      end, h.sectionHeadersOffset + std::uint64_t{h.sectionHeaderCount} * elf::SectionHeaderSize);
  for (const elf::SectionHeader& section : s.headers) {
    end = std::max(end, section.offset + section.FileSize());
  }
  return end;
}

// True when the mark section holds exactly the stub note for this format.
bool HoldsStubNote(const ByteView& note) {
  // namesz descsz type, the owner padded to 4 bytes, the descriptor.
  if (note.Size() != 12 + sizeof StubNoteOwner + 4) return false;
  return note.U32(0, "the note's owner size") == sizeof StubNoteOwner &&
         note.U32(4, "the note's descriptor size") == 4 &&
         note.U32(8, "the note's type") == StubNoteType &&
         std::memcmp(note.Data() + 12, StubNoteOwner, sizeof StubNoteOwner) == 0 &&
         note.U32(12 + sizeof StubNoteOwner, "the note's descriptor") == FormatVersion;
}

void CheckMark(const ByteView& file, const elf::Sections& s) {
  for (std::size_t i = 1; i < s.headers.size(); ++i) {
    if (s.NameOf(i) != StubMarkSectionName) continue;
    const elf::SectionHeader& mark = s.headers[i];
    if (mark.type == elf::SectionNote && (mark.flags & elf::FlagAlloc) != 0 &&
        HoldsStubNote(file.Sub(mark.offset, mark.size, "the stub mark"))) {
      return;
    }
    throw NotAStub("its stub mark is of another kind or format");
  }
  throw NotAStub("it carries no stub mark");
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

// A name field read back: zero-terminated within its width, and not empty.
std::string ReadName(const ByteView& entry, std::size_t at, const char* what) {
  const ByteView field = entry.Sub(at, NameFieldSize, what);
  const auto* begin = reinterpret_cast<const char*>(field.Data());
  const std::size_t length = strnlen(begin, NameFieldSize);
  if (length == 0 || length == NameFieldSize) {
    throw BundleError(std::string("the bundle's directory holds a ") + what +
                      " that is empty or has no zero byte");
  }
  return std::string(begin, length);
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

bool Claims(const std::uint8_t* file, std::size_t size) {
  return elf::HasMagic(file, size);
}

void CheckStub(const Bytes& stub) {
  const ByteView file(stub.data(), stub.size());
  if (!Claims(stub.data(), stub.size())) throw NotAStub("it is not an ELF file");
  elf::Sections s;
  try {
    s = elf::ReadSections(file);
  } catch (const BundleError& e) {
    throw NotAStub(e.what());
  }
  const elf::FileHeader& h = s.header;
  if (h.type != elf::TypeExecutable && h.type != elf::TypeShared) {
    throw NotAStub("it is no executable program");
  }
  if (h.programHeaderCount == 0 || h.programHeaderSize != elf::ProgramHeaderSize ||
      !file.Holds(h.programHeadersOffset,
                  std::uint64_t{h.programHeaderCount} * elf::ProgramHeaderSize)) {
    throw NotAStub("its program headers are missing or lie outside the file");
  }
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    const elf::SectionHeader& section = s.headers[i];
    if (!file.Holds(section.offset, section.FileSize())) {
      throw NotAStub("its section " + std::string(s.NameOf(i)) + " lies outside the file");
    }
  }
  CheckMark(file, s);
  if (BundleSectionIndex(s) != 0) {
    throw BundleError("already carries a bundle; give the stub without one");
  }
  const std::uint64_t end = ImageEnd(s);
  if (stub.size() > end) {
    throw BundleError("has " + std::to_string(stub.size() - end) +
                      " bytes behind its image; give the stub as it was built");
  }
}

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
    PutName(entry, RowType, "type");
    PutName(entry + NameFieldSize, name, "name");
    offsets[i] = AlignUp(sectionSize, RowAlignment);
    Put(entry + 2 * NameFieldSize, offsets[i], 8);
    Put(entry + 2 * NameFieldSize + 8, size, 8);
    sectionSize = offsets[i] + size;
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
    rows.Read(i, [&](const std::uint8_t* bytes, std::size_t n) {
      if (n > size - (sink.written - start)) {
        throw BundleError("row " + rows.ResourceName(i) + " gave more bytes than its size");
      }
      sink(bytes, n);
    });
    if (sink.written - start != size) {
      throw BundleError("row " + rows.ResourceName(i) + " gave fewer bytes than its size");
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

std::vector<StoredRow> Read(const std::uint8_t* bytes, std::size_t size) {
  const ByteView file(bytes, size);
  const elf::Sections s = elf::ReadSections(file);
  const std::size_t index = BundleSectionIndex(s);
  if (index == 0) return {};
  const elf::SectionHeader& header = s.headers[index];
  if (header.type != elf::SectionProgBits || (header.flags & elf::FlagAlloc) != 0) {
    throw BundleError("has a bundle section of another kind");
  }
  const ByteView section = file.Sub(header.offset, header.size, "the bundle section");
  const ByteView head = section.Sub(0, DirectoryHeaderSize, "the bundle's directory");
  if (std::memcmp(head.Data(), DirectoryMagic, sizeof DirectoryMagic) != 0 ||
      head.U32(12, "the bundle's version") != FormatVersion) {
    throw BundleError("has a bundle section of another format");
  }
  const std::uint32_t count = head.U32(8, "the bundle's row count");
  if (count > (section.Size() - DirectoryHeaderSize) / EntrySize) {
    throw BundleError("counts more rows than its bundle section can hold");
  }
  std::vector<StoredRow> rows;
  rows.reserve(count);
  std::set<std::string> names;
  std::uint64_t end = DirectoryHeaderSize + std::uint64_t{count} * EntrySize;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ByteView entry =
        section.Sub(DirectoryHeaderSize + std::uint64_t{i} * EntrySize, EntrySize, "an entry");
    StoredRow row;
    row.type = ReadName(entry, 0, "type");
    row.name = ReadName(entry, NameFieldSize, "name");
    const std::uint64_t offset = entry.U64(2 * NameFieldSize, "a row's offset");
    row.size = entry.U64(2 * NameFieldSize + 8, "a row's size");
    if (!names.insert(row.type + '/' + row.name).second) {
      throw BundleError("holds row " + row.name + " twice");
    }
    if (row.size > MaxRowSize || (total += row.size) > MaxTotalSize) {
      throw BundleError("holds row " + row.name + " of more bytes than the container carries");
    }
    // Rows follow one another in the section: no byte belongs to two of them.
    if (offset < end || !section.Holds(offset, row.size)) {
      throw BundleError("holds row " + row.name + " outside its place in the bundle section");
    }
    end = offset + row.size;
    row.offset = header.offset + offset;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace bundle::linux_container
