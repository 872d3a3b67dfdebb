// The temporary-files folder from GetTempPathA: the first request with a buffer of 255
// characters, a second one with the size the system asks for, and an error when neither works.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform::win32 {

// The buffer of the first request: room for 254 characters and the terminating zero.
inline constexpr std::uint32_t TempPathBufferSize = 255;

// GetTempPathA's contract: writes the path into a buffer of `size` characters and returns its
// length; returns the size it needs (zero included) when the buffer is too small, 0 on failure.
using TempPathRequest = std::function<std::uint32_t(std::uint32_t size, char* buffer)>;

// Asks `request` as GetTempFolderPath asks the system. Raises EOSError when no path comes back.
std::string TempFolderFrom(const TempPathRequest& request);

}  // namespace platform::win32
