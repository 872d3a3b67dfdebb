// Folder calls of the Win32 backend, and the work folder: named by UseWorkFolder, made by
// CreateDirectory with the protected descriptor when the run is elevated, and checked by
// CreateFile for the files in it.
#include "platform/platform.h"
#include "platform/win32/system_text.h"
#include "platform/win32/work_folder.h"

namespace platform {
namespace {

// The work folder of the run, named by UseWorkFolder. `elevated`: the run protects it; `usable`:
// this run made the folder with the protected descriptor or gave an existing one that descriptor.
struct {
  std::string path;
  bool elevated = false;
  bool usable = false;
} workFolder;

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

namespace win32 {

SecurityDescriptor::SecurityDescriptor(const wchar_t* sddl) {
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor_,
                                                              nullptr)) {
    descriptor_ = nullptr;
  }
}

SecurityDescriptor::~SecurityDescriptor() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool ProcessIsElevated() {
#ifdef PREINSTALLER_TEST_HOOKS
  // Test builds only: Wine gives every process an elevated token, and the tests must run the
  // path without elevation too. PREINSTALLER_TEST_ELEVATED=0 or 1 answers in place of the token.
  wchar_t answer[2] = {};
  if (::GetEnvironmentVariableW(L"PREINSTALLER_TEST_ELEVATED", answer, 2) == 1 &&
      (answer[0] == L'0' || answer[0] == L'1')) {
    return answer[0] == L'1';
  }
#endif
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool asked =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
  ::CloseHandle(token);
  return asked && elevation.TokenIsElevated != 0;
}

bool PrepareWorkFolderFile(const std::string& name, DWORD disposition) {
  if (!workFolder.elevated) return true;
  const std::string& folder = workFolder.path;
  const bool inFolder = name.size() > folder.size() + 1 &&
                        name.compare(0, folder.size(), folder) == 0 &&
                        name[folder.size()] == '\\' &&
                        name.find_first_of("\\/", folder.size() + 1) == std::string::npos;
  if (!inFolder) return true;
  if (!workFolder.usable) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (disposition == CREATE_ALWAYS) ::DeleteFileW(SystemName(name).c_str());
  return true;
}

}  // namespace win32

std::uint32_t GetFileAttributes(const std::string& path) {
  return ::GetFileAttributesW(win32::SystemName(path).c_str());
}

void UseWorkFolder(const std::string& path) {
  workFolder.path = path;
  workFolder.elevated = !path.empty() && win32::ProcessIsElevated();
  workFolder.usable = false;
  if (!workFolder.elevated) return;
  // A folder from an earlier run gets the descriptor now; a missing one when CreateDirectory
  // makes it. Anything else there (a file, a link elsewhere) is not used.
  const win32::WideText name = win32::SystemName(path);
  if (IsFolder(::GetFileAttributesW(name.c_str()))) {
    const win32::SecurityDescriptor security(win32::WorkFolderSddl);
    workFolder.usable =
        security.Get() != nullptr &&
        ::SetFileSecurityW(name.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                           security.Get()) != FALSE;
  }
}

bool CreateDirectory(const std::string& path) {
  const win32::WideText name = win32::SystemName(path);
  if (!workFolder.elevated || path != workFolder.path) {
    return ::CreateDirectoryW(name.c_str(), nullptr) != FALSE;
  }
  const win32::SecurityDescriptor security(win32::WorkFolderSddl);
  if (security.Get() == nullptr) return false;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.Get(), FALSE};
  const bool made = ::CreateDirectoryW(name.c_str(), &attributes) != FALSE;
  if (made) workFolder.usable = true;
  return made;
}

std::string DescribeWorkFolderRefusal() {
  return std::string();
}

}  // namespace platform
