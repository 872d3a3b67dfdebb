// The temporary-files folder: GetTempPathW, asked again when its answer does not fit.
#include "platform/win32/temp_folder.h"

#include <vector>

#include "platform/platform.h"
#include "platform/win32/system_text.h"
#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

// One request: the path when it fitted into `size` characters, otherwise nothing, with `needed`
// set to what the system asked for (0 when it gave no size).
bool Ask(const TempPathRequest& request, std::uint32_t size, std::string& path,
         std::uint32_t& needed) {
  std::vector<wchar_t> buffer(size, L'\0');
  const std::uint32_t length = request(size, buffer.data());
  needed = 0;
  if (length == 0) return false;
  if (length >= size) {
    needed = length;
    return false;
  }
  path = Utf8FromWide(buffer.data(), length);
  return true;
}

}  // namespace

std::string TempFolderFrom(const TempPathRequest& request) {
  std::string path;
  std::uint32_t needed = 0;
  if (Ask(request, TempPathBufferSize, path, needed)) return path;
  // A path longer than the first buffer, or no path at all: one more request, with the size the
  // system gave, or the largest path the system can form when it gave none.
  const std::uint32_t retrySize = needed > TempPathBufferSize ? needed : MAX_PATH + 1;
  if (Ask(request, retrySize, path, needed)) return path;
  return std::string();
}

}  // namespace platform::win32

namespace platform {
namespace {

std::uint32_t AskTheSystem(void*, std::uint32_t size, wchar_t* buffer) {
  return ::GetTempPathW(size, buffer);
}

}  // namespace

std::string GetTempFolderPath() {
  return win32::TempFolderFrom({AskTheSystem, nullptr});
}

}  // namespace platform
