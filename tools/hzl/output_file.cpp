// The rules for an output name, and the temporary file behind an output.
#include "tools/hzl/output_file.h"

#include <filesystem>

#include "tools/hzl/file_error.h"

namespace hzl {
namespace {

std::string FolderOf(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  return folder.empty() ? "." : folder.string();
}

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
  if (!force) throw FileError(name, "already exists (use -f to replace it)");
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
