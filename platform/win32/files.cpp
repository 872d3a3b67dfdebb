// File calls of the Win32 backend: CreateFileW, ReadFile, WriteFile, FlushFileBuffers,
// CloseHandle and DeleteFileW, with the caller's access, sharing and disposition, each behind the
// fault seam that lets the tests fail it. Names come in as UTF-8 and reach the system as UTF-16.
#include <algorithm>

#include "platform/fault_injection.h"
#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_text.h"
#include "platform/win32/windows_api.h"
#include "platform/win32/work_folder.h"

namespace platform {

using win32::ToFileHandle;
using win32::ToWindowsHandle;

FileHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                      std::uint32_t disposition, std::uint32_t attributes) {
  if (faults::Enter(faults::Call::CreateFile)) return InvalidHandle;
  if (!win32::PrepareWorkFolderFile(name, disposition)) return InvalidHandle;
  HANDLE handle = ::CreateFileW(win32::SystemName(name).c_str(), access, shareMode, nullptr,
                                disposition, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return InvalidHandle;
  faults::FileOpened();
  return ToFileHandle(handle);
}

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (const auto fault = faults::Enter(faults::Call::ReadFile)) {
    if (*fault < 0) return false;
    count = static_cast<std::uint32_t>(std::min<std::int64_t>(count, *fault));
  }
  DWORD read = 0;
  const bool ok = ::ReadFile(ToWindowsHandle(file), buffer, count, &read, nullptr) != FALSE;
  done = read;
  return ok;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (const auto fault = faults::Enter(faults::Call::WriteFile)) {
    if (*fault < 0) return false;
    count = static_cast<std::uint32_t>(std::min<std::int64_t>(count, *fault));
  }
  DWORD written = 0;
  const bool ok = ::WriteFile(ToWindowsHandle(file), buffer, count, &written, nullptr) != FALSE;
  done = written;
  return ok;
}

bool FlushFileBuffers(FileHandle file) {
  if (faults::Enter(faults::Call::FlushFileBuffers)) return false;
  return ::FlushFileBuffers(ToWindowsHandle(file)) != FALSE;
}

bool CloseHandle(FileHandle file) {
  // An injected failure still closes the handle, so that no file stays open behind the test.
  const bool fail = faults::Enter(faults::Call::CloseHandle).has_value();
  if (::CloseHandle(ToWindowsHandle(file)) == FALSE) return false;
  faults::FileClosed();
  return !fail;
}

// No signal ends a Windows process: there is nothing to delete on one.
void DeleteOnInterruption(FileHandle, const std::string&) {}
void KeepOnInterruption() {}

bool DeleteFile(const std::string& name) {
  if (faults::Enter(faults::Call::DeleteFile)) return false;
  return ::DeleteFileW(win32::SystemName(name).c_str()) != FALSE;
}

}  // namespace platform
