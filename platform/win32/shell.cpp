// The shell launch, the message box and the own module's file name, in UTF-16 at the system and
// UTF-8 for the callers.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/system_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The shell's answer for a file it was not allowed to open (SE_ERR_ACCESSDENIED).
constexpr std::intptr_t kRefusedLaunch = 5;

// True when `name` is a regular file: the shell's "open" of a folder would show it in a window,
// and of a device would hand the device to whatever claims it. Opened without access, sharing
// everything, so that a running program of that name counts as the file it is.
bool IsRegularFile(const win32::WideText& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS no folder opens, also not through a link.
  const HANDLE file =
      ::CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool regular = ::GetFileType(file) == FILE_TYPE_DISK &&
                       ::GetFileInformationByHandle(file, &information) != FALSE &&
                       (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  ::CloseHandle(file);
  return regular;
}

}  // namespace

std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand) {
  const win32::WideText fileName = win32::SystemName(file);
  if (!IsRegularFile(fileName)) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return kRefusedLaunch;
  }
  // The parameters are a pointer to an empty string when there are none, never null.
  const win32::WideText verbText = win32::SystemName(verb);
  const win32::WideText parameterText = win32::SystemName(parameters);
  const win32::WideText folder = win32::SystemName(directory);
  HINSTANCE result = ::ShellExecuteW(nullptr, verbText.c_str(), fileName.c_str(),
                                     parameterText.c_str(), folder.c_str(), showCommand);
  return reinterpret_cast<std::intptr_t>(result);
}

void MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  ::MessageBoxW(nullptr, win32::DisplayText(text).c_str(), win32::DisplayText(caption).c_str(),
                style);
}

std::string GetModuleFileName() {
  // GetModuleFileNameW fills the whole buffer when the name is cut; grow until it fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return win32::Utf8FromWide(buffer.data(), length);
  }
  return {};
}

}  // namespace platform
