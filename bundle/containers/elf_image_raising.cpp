// The ELF readers that raise BundleError, for hzl's own code: the same reads as the ones that
// return their damage.
#include "bundle/containers/elf_image.h"

namespace bundle::elf {

FileHeader ReadFileHeader(const ByteView& file) {
  FileHeader header;
  RaiseIf(ReadFileHeader(file, header));
  return header;
}

std::vector<ProgramHeader> ReadProgramHeaders(const ByteView& file, const FileHeader& header) {
  std::vector<ProgramHeader> headers;
  RaiseIf(ReadProgramHeaders(file, header, headers));
  return headers;
}

std::string_view Sections::NameOf(std::size_t index) const {
  std::string_view name;
  RaiseIf(NameOf(index, name));
  return name;
}

Sections ReadSections(const ByteView& file) {
  Sections sections;
  RaiseIf(ReadSections(file, sections));
  return sections;
}

}  // namespace bundle::elf
