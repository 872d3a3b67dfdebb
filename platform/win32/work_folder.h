// The work folder of an elevated run ("Run as administrator"): a folder that only SYSTEM and the
// Administrators may write, so that a process of the same user without elevation cannot swap
// Setup.exe between its writing and its elevated launch. A run without elevation keeps the
// user's own temporary folder as it is.
#pragma once

#include <string>

#include "platform/win32/windows_api.h"

namespace platform::win32 {

// Owner the Administrators; a protected DACL (nothing inherited from the temporary folder) that
// gives SYSTEM and the Administrators full control and the signed-in users read and execute,
// inherited by every file and folder made in it.
inline constexpr const wchar_t* WorkFolderSddl =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;AU)";

// A self-relative security descriptor, released with the object.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const wchar_t* sddl);
  ~SecurityDescriptor();
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;

  // Null when the text could not be converted.
  PSECURITY_DESCRIPTOR Get() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// True when the process token is elevated (TokenElevation); false where it cannot be asked. Test
// builds take the answer from PREINSTALLER_TEST_ELEVATED ("0" or "1") when it is set.
bool ProcessIsElevated();

// Called by CreateFile before it opens `name`: false (with ERROR_ACCESS_DENIED) when `name` lies
// in the work folder of an elevated run and that folder is not one this run made or protected.
// A file to be created anew there is deleted first, so that the new one is the run's own, under
// the folder's DACL, never a file that another process prepared with rights of its own.
bool PrepareWorkFolderFile(const std::string& name, DWORD disposition);

}  // namespace platform::win32
