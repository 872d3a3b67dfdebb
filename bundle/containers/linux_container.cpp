// The Linux container's reader, which raises nothing: the checks of a stub and of a
// pre-installer's directory, and the rows it finds.
#include "bundle/containers/linux_container.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "bundle/containers/byte_view.h"
#include "bundle/containers/elf_image.h"
#include "bundle/containers/shown_text.h"

namespace bundle::linux_container {
namespace {

Damage NotAStub(const std::string& why) {
  return {"is not a pre-installer stub: " + why};
}

// The index of the bundle section in `index`, or 0 (the null section) when there is none.
Damage BundleSectionIndex(const elf::Sections& s, std::size_t& index) {
  index = 0;
  for (std::size_t i = 1; i < s.headers.size(); ++i) {
    std::string_view name;
    if (Damage damage = s.NameOf(i, name)) return damage;
    if (name != BundleSectionName) continue;
    if (index != 0) return {"holds two bundle sections"};
    index = i;
  }
  return {};
}

// The end of the last header, section or segment of the file's image: what lies behind it belongs
// to no part of the ELF file.
Damage ImageEnd(const ByteView& file, const elf::Sections& s, std::uint64_t& end) {
  const elf::FileHeader& h = s.header;
  end = elf::FileHeaderSize;
  end = std::max(
      end, h.programHeadersOffset + std::uint64_t{h.programHeaderCount} * elf::ProgramHeaderSize);
  end = std::max(
      end, h.sectionHeadersOffset + std::uint64_t{h.sectionHeaderCount} * elf::SectionHeaderSize);
  for (const elf::SectionHeader& section : s.headers) {
    end = std::max(end, section.offset + section.FileSize());
  }
  std::vector<elf::ProgramHeader> segments;
  if (Damage damage = elf::ReadProgramHeaders(file, h, segments)) return damage;
  for (const elf::ProgramHeader& segment : segments) {
    end = std::max(end, segment.offset + segment.fileSize);
  }
  return {};
}

// The format the mark section's stub note gives, or 0 when it holds no stub note.
std::uint32_t StubNoteFormat(const ByteView& note) {
  // namesz descsz type, the owner padded to 4 bytes, the descriptor.
  if (note.Size() != 12 + sizeof StubNoteOwner + 4) return 0;
  if (note.Get32(0) != sizeof StubNoteOwner || note.Get32(4) != 4 ||
      note.Get32(8) != StubNoteType ||
      std::memcmp(note.Data() + 12, StubNoteOwner, sizeof StubNoteOwner) != 0) {
    return 0;
  }
  return note.Get32(12 + sizeof StubNoteOwner);
}

Damage CheckMark(const ByteView& file, const elf::Sections& s) {
  for (std::size_t i = 1; i < s.headers.size(); ++i) {
    std::string_view name;
    if (Damage damage = s.NameOf(i, name)) return damage;
    if (name != StubMarkSectionName) continue;
    const elf::SectionHeader& mark = s.headers[i];
    if (mark.type == elf::SectionNote && (mark.flags & elf::FlagAlloc) != 0) {
      const std::optional<ByteView> note = file.Part(mark.offset, mark.size);
      if (!note) return Outside("the stub mark");
      const std::uint32_t format = StubNoteFormat(*note);
      if (format == FormatVersion) return {};
      if (format != 0 && format < FormatVersion) {
        return {"is a stub of format " + std::to_string(format) +
                ", older than this hzl's format " + std::to_string(FormatVersion) +
                ", whose rows carry digests: take the stub that came with this hzl"};
      }
    }
    return NotAStub("its stub mark is of another kind or format");
  }
  return NotAStub("it carries no stub mark");
}

// A name field read back: zero-terminated within its width, and not empty. The entry holds the
// field (its caller has checked).
Damage ReadName(const ByteView& entry, std::size_t at, const char* what, std::string& name) {
  const auto* begin = reinterpret_cast<const char*>(entry.Data() + at);
  const std::size_t length = strnlen(begin, NameFieldSize);
  if (length == 0 || length == NameFieldSize) {
    return {std::string("the bundle's directory holds a ") + what +
            " that is empty or has no zero byte"};
  }
  name.assign(begin, length);
  return {};
}

// Whether `rows` already holds a row of this type and name: a directory holds ten, so a search
// from end to end is all it needs.
bool Holds(const std::vector<StoredRow>& rows, const StoredRow& row) {
  for (const StoredRow& other : rows) {
    if (other.type == row.type && other.name == row.name) return true;
  }
  return false;
}

}  // namespace

bool Claims(const std::uint8_t* file, std::size_t size) {
  return elf::HasMagic(file, size);
}

Damage StubDamage(const Bytes& stub) {
  const ByteView file(stub.data(), stub.size());
  if (!Claims(stub.data(), stub.size())) return NotAStub("it is not an ELF file");
  elf::Sections s;
  if (Damage damage = elf::ReadSections(file, s)) return NotAStub(damage.why);
  const elf::FileHeader& h = s.header;
  if (h.type != elf::TypeExecutable && h.type != elf::TypeShared) {
    return NotAStub("it is no executable program");
  }
  if (h.programHeaderCount == 0) return NotAStub("it has no program headers");
  // The writer rewrites the file header: no other header or section may share its bytes.
  if (h.programHeadersOffset < elf::FileHeaderSize) {
    return NotAStub("its program headers overlap its file header");
  }
  std::vector<elf::ProgramHeader> segments;
  if (Damage damage = elf::ReadProgramHeaders(file, h, segments)) return NotAStub(damage.why);
  for (std::size_t i = 0; i < s.headers.size(); ++i) {
    const elf::SectionHeader& section = s.headers[i];
    const bool outside = !file.Holds(section.offset, section.FileSize());
    if (outside || (section.FileSize() != 0 && section.offset < elf::FileHeaderSize)) {
      std::string_view name;
      if (Damage damage = s.NameOf(i, name)) return damage;
      return NotAStub("its section " + ShownText(name) +
                      (outside ? " lies outside the file" : " overlaps its file header"));
    }
  }
  if (Damage damage = CheckMark(file, s)) return damage;
  std::size_t index = 0;
  if (Damage damage = BundleSectionIndex(s, index)) return damage;
  if (index != 0) return {"already carries a bundle; give the stub without one"};
  std::uint64_t end = 0;
  if (Damage damage = ImageEnd(file, s, end)) return damage;
  if (stub.size() > end) {
    return {"has " + std::to_string(stub.size() - end) +
            " bytes behind its image; give the stub as it was built"};
  }
  return {};
}

Damage ReadRows(const std::uint8_t* bytes, std::size_t size, std::vector<StoredRow>& rows) {
  rows.clear();
  const ByteView file(bytes, size);
  elf::Sections s;
  if (Damage damage = elf::ReadSections(file, s)) return damage;
  std::size_t index = 0;
  if (Damage damage = BundleSectionIndex(s, index)) return damage;
  if (index == 0) return {};
  const elf::SectionHeader& header = s.headers[index];
  if (header.type != elf::SectionProgBits || (header.flags & elf::FlagAlloc) != 0) {
    return {"has a bundle section of another kind"};
  }
  const std::optional<ByteView> part = file.Part(header.offset, header.size);
  if (!part) return Outside("the bundle section");
  const ByteView& section = *part;
  if (!section.Holds(0, DirectoryHeaderSize)) return Outside("the bundle's directory");
  const std::uint32_t version = section.Get32(12);
  if (std::memcmp(section.Data(), DirectoryMagic, sizeof DirectoryMagic) != 0 ||
      (version != FormatVersion && version != OldFormatVersion)) {
    return {"has a bundle section of another format"};
  }
  const std::size_t entrySize = version == FormatVersion ? EntrySize : OldEntrySize;
  const std::uint32_t count = section.Get32(8);
  if (count > (section.Size() - DirectoryHeaderSize) / entrySize) {
    return {"counts more rows than its bundle section can hold"};
  }
  rows.reserve(count);
  std::uint64_t end = DirectoryHeaderSize + std::uint64_t{count} * entrySize;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Inside the section: the count is checked against its size.
    const ByteView entry =
        *section.Part(DirectoryHeaderSize + std::uint64_t{i} * entrySize, entrySize);
    StoredRow row;
    if (Damage damage = ReadName(entry, 0, "type", row.type)) return damage;
    if (Damage damage = ReadName(entry, NameFieldSize, "name", row.name)) return damage;
    const std::uint64_t offset = entry.Get64(2 * NameFieldSize);
    row.size = entry.Get64(2 * NameFieldSize + 8);
    if (version == FormatVersion) row.digest = entry.Get32(DigestAt);
    if (Holds(rows, row)) return {"holds row " + ShownText(row.name) + " twice"};
    if (row.size > MaxRowSize || (total += row.size) > MaxTotalSize) {
      return {"holds row " + ShownText(row.name) + " of more bytes than the container carries"};
    }
    // Rows follow one another in the section: no byte belongs to two of them.
    if (offset < end || !section.Holds(offset, row.size)) {
      return {"holds row " + ShownText(row.name) + " outside its place in the bundle section"};
    }
    end = offset + row.size;
    row.offset = header.offset + offset;
    rows.push_back(std::move(row));
  }
  return {};
}

Damage FindEnd(const std::uint8_t* bytes, std::size_t size, std::uint64_t& end) {
  end = 0;
  const ByteView file(bytes, size);
  elf::Sections s;
  if (Damage damage = elf::ReadSections(file, s)) return damage;
  return ImageEnd(file, s, end);
}

}  // namespace bundle::linux_container
