// The temporary-files folder from GetTempPathW: the first request with a buffer of 255
// characters (UTF-16 units), a second one with the size the system asks for, and no folder when
// neither works.
#pragma once

#include <cstdint>
#include <string>

namespace platform::win32 {

// The buffer of the first request: room for 254 characters and the terminating zero.
inline constexpr std::uint32_t TempPathBufferSize = 255;

// GetTempPathW's contract: writes the path into a buffer of `size` UTF-16 units and returns its
// length; returns the size it needs (zero included) when the buffer is too small, 0 on failure.
// A plain function and the object it answers for, not a std::function: the stub links nothing of
// the C++ library beyond its headers.
struct TempPathRequest {
  std::uint32_t (*ask)(void* context, std::uint32_t size, wchar_t* buffer);
  void* context;

  std::uint32_t operator()(std::uint32_t size, wchar_t* buffer) const {
    return ask(context, size, buffer);
  }
};

// Asks `request` as GetTempFolderPath asks the system, and gives the path as UTF-8; empty when no
// path comes back.
std::string TempFolderFrom(const TempPathRequest& request);

}  // namespace platform::win32
