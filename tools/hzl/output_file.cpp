// The rules for an output name, and the temporary file behind an output.
#include "tools/hzl/output_file.h"

#include "tools/files/file_error.h"

namespace hzl {

std::string FolderOf(const std::string& name) {
#ifdef _WIN32
  const char* const separators = "/\\";
#else
  const char* const separators = "/";
#endif
  std::size_t slash = name.find_last_of(separators);
  if (slash == std::string::npos) {
#ifdef _WIN32
    if (name.size() > 2 && name[1] == ':') return name.substr(0, 2);  // C:name: the drive's folder
#endif
    return ".";
  }
  while (slash > 0 && std::string(separators).find(name[slash - 1]) != std::string::npos) --slash;
  if (slash == 0) return name.substr(0, 1);
#ifdef _WIN32
  if (slash == 2 && name[1] == ':') return name.substr(0, 3);  // C:\name: the drive's root
#endif
  return name.substr(0, slash);
}

namespace {

const std::string& CheckedName(const std::string& name, const FileInfo& input, bool force) {
  CheckOutputName(name, input, force);
  return name;
}

}  // namespace

void CheckOutputName(const std::string& name, const FileInfo& input, bool force) {
  const FileInfo at = LinkInfo(name);
  switch (at.kind) {
    case FileKind::Missing:
      return;
    case FileKind::Directory:
      throw FileError(name, "is a directory");
    case FileKind::Other:
      throw FileError(name, "is not a regular file");
    case FileKind::Regular:
      if (SameFile(at, input)) throw FileError(name, "is the input file; it is never overwritten");
      break;
    case FileKind::Symlink:
      break;  // replaced itself; what it points to is never touched
  }
  if (!force) throw FileWarning(name, "already exists (use -f to replace it)");
}

OutputFile::OutputFile(const std::string& name, const FileInfo& input, bool force, bool sync)
    : name_(CheckedName(name, input, force)),
      force_(force),
      sync_(sync),
      temporary_(FolderOf(name), name) {}

void OutputFile::Commit(const FileInfo& input) {
  if (sync_) temporary_.File().Sync();
  temporary_.File().CopyAttributes(input);
  // Once more just before the rename: what appeared at the name since the first check is held to
  // the same rules. Without force the rename itself refuses any existing name.
  if (force_) CheckOutputName(name_, input, force_);
  temporary_.MoveTo(name_, force_);
  if (sync_) SyncFolder(FolderOf(name_));
}

}  // namespace hzl
