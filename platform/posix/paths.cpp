// The temporary-files folder and the folder calls: the Linux places a user expects, and folder
// attributes with the Windows bits.
#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/work_folder.h"

namespace platform {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

std::string GetTempFolderPath() {
  // $XDG_RUNTIME_DIR is the user's private folder, the nearest match of the Windows one.
  std::string folder = Environment("TMPDIR");
  if (folder.empty()) folder = Environment("XDG_RUNTIME_DIR");
  if (folder.empty()) folder = "/tmp";
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder + '/';
}

std::uint32_t GetFileAttributes(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return InvalidFileAttributes;
  if (S_ISDIR(st.st_mode)) return FileAttributeDirectory;
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? FileAttributeReadOnly
                                                           : FileAttributeNormal;
}

bool CreateDirectory(const std::string& path) {
  // Only the work folder is private; its parents get the user's ordinary mode.
  const mode_t mode = posix::IsWorkFolder(path) ? 0700 : 0777;
  return !path.empty() && ::mkdir(path.c_str(), mode) == 0;
}

}  // namespace platform
