// PrintText: the bytes as they are, but UTF-16 to a Windows console.
#include "tools/hzl/console.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include "platform/text/utf16.h"
#endif

namespace hzl {

bool PrintText(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    // What the stream holds goes first, so that the lines keep their order.
    if (std::fflush(stream) != 0) return false;
    const auto wide = platform::text::DisplayText(text);
    if (wide.OutOfMemory()) return false;
    const wchar_t* units = wide.c_str();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = left > 16384 ? 16384 : static_cast<DWORD>(left);
      if (!WriteConsoleW(handle, units, chunk, &written, nullptr) || written == 0) return false;
      units += written;
      left -= written;
    }
    return true;
  }
#endif
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace hzl
