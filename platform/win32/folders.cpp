// Folder calls of the Win32 backend: attributes and creation of one folder.
#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::uint32_t GetFileAttributes(const std::string& path) {
  return ::GetFileAttributesA(path.c_str());
}

bool CreateDirectory(const std::string& path) {
  return ::CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

// The user's temporary folder is private to the user on Windows: nothing to check or restrict.
void UseWorkFolder(const std::string&) {}

std::string DescribeWorkFolderRefusal() {
  return std::string();
}

}  // namespace platform
