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
#include "bundle/containers/shown_text.h"

namespace bundle::linux_container {
namespace {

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

// The end of the last header, section or segment of the file's image: what lies behind it belongs
// to no part of the ELF file.
std::uint64_t ImageEnd(const ByteView& file, const elf::Sections& s) {
  const elf::FileHeader& h = s.header;
  std::uint64_t end = elf::FileHeaderSize;
  end = std::max(
      end, h.programHeadersOffset + std::uint64_t{h.programHeaderCount} * elf::ProgramHeaderSize);
  end = std::max(
      end, h.sectionHeadersOffset + std::uint64_t{h.sectionHeaderCount} * elf::SectionHeaderSize);
  for (const elf::SectionHeader& section : s.headers) {
    end = std::max(end, section.offset + section.FileSize());
  }
  for (const elf::ProgramHeader& segment : elf::ReadProgramHeaders(file, h)) {
    end = std::max(end, segment.offset + segment.fileSize);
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
  if (h.programHeaderCount == 0) throw NotAStub("it has no program headers");
  // The writer rewrites the file header: no other header or section may share its bytes.
  if (h.programHeadersOffset < elf::FileHeaderSize) {
    throw NotAStub("its program headers overlap its file header");
  }
  try {
    elf::ReadProgramHeaders(file, h);
  } catch (const BundleError& e) {
    throw NotAStub(e.what());
  }
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    const elf::SectionHeader& section = s.headers[i];
    if (!file.Holds(section.offset, section.FileSize())) {
      throw NotAStub("its section " + ShownText(s.NameOf(i)) + " lies outside the file");
    }
    if (section.FileSize() != 0 && section.offset < elf::FileHeaderSize) {
      throw NotAStub("its section " + ShownText(s.NameOf(i)) + " overlaps its file header");
    }
  }
  CheckMark(file, s);
  if (BundleSectionIndex(s) != 0) {
    throw BundleError("already carries a bundle; give the stub without one");
  }
  const std::uint64_t end = ImageEnd(file, s);
  if (stub.size() > end) {
    throw BundleError("has " + std::to_string(stub.size() - end) +
                      " bytes behind its image; give the stub as it was built");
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
      throw BundleError("holds row " + ShownText(row.name) + " twice");
    }
    if (row.size > MaxRowSize || (total += row.size) > MaxTotalSize) {
      throw BundleError("holds row " + ShownText(row.name) +
                        " of more bytes than the container carries");
    }
    // Rows follow one another in the section: no byte belongs to two of them.
    if (offset < end || !section.Holds(offset, row.size)) {
      throw BundleError("holds row " + ShownText(row.name) +
                        " outside its place in the bundle section");
    }
    end = offset + row.size;
    row.offset = header.offset + offset;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::uint64_t End(const std::uint8_t* bytes, std::size_t size) {
  const ByteView file(bytes, size);
  return ImageEnd(file, elf::ReadSections(file));
}

}  // namespace bundle::linux_container
