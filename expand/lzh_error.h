// The decoder's error class: raised when its tables cannot be obtained or released.
#pragma once

#include "platform/exception.h"

namespace expand {

PLATFORM_EXCEPTION_CLASS(ElzhException, platform::Exception);

inline constexpr const char* kNoTableMemory = "LZH : Cannot get memory for dictionary tables";
inline constexpr const char* kTableFreeError = "LZH : Error freeing memory for dictionary tables";

}  // namespace expand
