// The shell launch, the message box and the own module's file name.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand) {
  // parameters.c_str() is a pointer to an empty string when there are none, never null.
  HINSTANCE result = ::ShellExecuteA(nullptr, verb.c_str(), file.c_str(), parameters.c_str(),
                                     directory.c_str(), showCommand);
  return reinterpret_cast<std::intptr_t>(result);
}

void MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
}

std::string GetModuleFileName() {
  // GetModuleFileNameA fills the whole buffer when the name is cut; grow until it fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<char> buffer(size, '\0');
    const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return std::string(buffer.data(), length);
  }
  return {};
}

}  // namespace platform
