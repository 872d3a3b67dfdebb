// Conversions between the platform's 32-bit file handles and Windows handles. A 32-bit Windows
// handle fits exactly, and INVALID_HANDLE_VALUE becomes InvalidHandle (-1).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {

static_assert(sizeof(HANDLE) == sizeof(FileHandle),
              "the Win32 backend is built for 32-bit Windows");

inline FileHandle ToFileHandle(HANDLE handle) {
  return static_cast<FileHandle>(reinterpret_cast<std::intptr_t>(handle));
}

inline HANDLE ToWindowsHandle(FileHandle file) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(file));
}

}  // namespace platform::win32
