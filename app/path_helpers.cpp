// AddBackslash, GetTempFolder, FolderExists and CreateFolderPath.
#include "app/path_helpers.h"

namespace app {
namespace {

// On Windows shorter paths are a drive ("C:") or nothing, and never created.
constexpr std::size_t kShortestFolderPath = 3;

// Where the climb to the outermost missing parent stops: on Windows below three characters; on
// POSIX, where "ab" or "/a" are folders like any other, only at the empty path and the root.
bool IsClimbEnd(const std::string& folder, char delimiter) {
  if (delimiter == '\\') return folder.size() < kShortestFolderPath;
  return folder.empty() || (folder.size() == 1 && folder[0] == delimiter);
}

}  // namespace

std::string AddBackslash(const std::string& path, char delimiter) {
  if (path.empty() || path.back() == delimiter) return path;
  return path + delimiter;
}

std::string GetTempFolder() {
  return platform::GetTempFolderPath();
}

bool FolderExists(const std::string& path) {
  const std::uint32_t attributes = platform::GetFileAttributes(path);
  return attributes != platform::InvalidFileAttributes &&
         (attributes & platform::FileAttributeDirectory) != 0;
}

void CreateFolderPath(const std::string& path, char delimiter) {
  std::string folder = path;
  if (!folder.empty() && folder.back() == delimiter) folder.pop_back();  // one only
  if (IsClimbEnd(folder, delimiter) || FolderExists(folder)) return;

  // The parent: everything up to and including the last separator, found from the end.
  std::size_t end = folder.size();
  while (end > 0 && !platform::IsPathSeparator(folder[end - 1], delimiter)) --end;
  // A path ending in a drive colon ("ab:") is its own parent: going on would never end.
  if (end == folder.size() && folder.back() != delimiter) return;
  CreateFolderPath(folder.substr(0, end), delimiter);
  platform::CreateDirectory(folder);
}

}  // namespace app
