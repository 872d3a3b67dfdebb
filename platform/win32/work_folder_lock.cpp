// The lock that keeps a second run out of the work folder while a first one writes it: a mutex of
// the session's Local\ namespace, named from the folder's path, owned from LockWorkFolder until
// the process ends (the system lets it go then, as abandoned, which the next owner accepts).
#include <cstdint>

#include "platform/platform.h"
#include "platform/text/utf16.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// How long a run waits for the one holding the folder.
constexpr DWORD kLockWaitMilliseconds = 30000;

// The mutex owned by this run; never closed, so that it is held to the end of the process.
HANDLE workFolderMutex = nullptr;

// A mutex name holds no backslash after its namespace, and the path may be longer than a name:
// the name carries a digest of the path (64-bit FNV-1a over its UTF-16 units, upper-cased as the
// file system compares names) rather than the path itself.
constexpr wchar_t kNamePrefix[] = L"Local\\Preinstaller.WorkFolder.";
constexpr std::size_t kPrefixLength = sizeof kNamePrefix / sizeof kNamePrefix[0] - 1;
constexpr std::size_t kDigestDigits = 16;

bool MutexName(const std::string& path, wchar_t (&name)[kPrefixLength + kDigestDigits + 1]) {
  text::WideText wide = text::SystemName(path);
  if (wide.OutOfMemory()) return false;
  if (wide.size() > 0) ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  std::uint64_t digest = 0xcbf29ce484222325u;
  for (const wchar_t unit : wide.view()) {
    digest = (digest ^ static_cast<std::uint16_t>(unit)) * 0x100000001b3u;
  }
  for (std::size_t i = 0; i < kPrefixLength; ++i) name[i] = kNamePrefix[i];
  for (std::size_t i = 0; i < kDigestDigits; ++i) {
    name[kPrefixLength + i] = L"0123456789ABCDEF"[(digest >> (4 * (kDigestDigits - 1 - i))) & 0xF];
  }
  name[kPrefixLength + kDigestDigits] = L'\0';
  return true;
}

}  // namespace

bool LockWorkFolder(const std::string& path) {
  if (workFolderMutex != nullptr) return true;
  wchar_t name[kPrefixLength + kDigestDigits + 1];
  if (!MutexName(path, name)) return false;
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return false;
  const DWORD waited = ::WaitForSingleObject(mutex, kLockWaitMilliseconds);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return false;
  }
  workFolderMutex = mutex;
  return true;
}

}  // namespace platform
