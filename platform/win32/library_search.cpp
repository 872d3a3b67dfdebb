// A pre-installer usually runs from a downloads folder, where a planted DLL beside it must never
// be loaded when the shell or the message box load theirs: only the system folder is searched.
#include "platform/win32/library_search.h"

#include "platform/win32/windows_api.h"

namespace platform::win32 {

bool RestrictLibrarySearch() {
  // Looked up at run time: systems without the call (before Windows 8 without its update) must
  // still start the program, which an import of the call would prevent.
  using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return false;
  auto proc = reinterpret_cast<SetDefaultDllDirectoriesProc>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
  return proc != nullptr && proc(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace platform::win32
