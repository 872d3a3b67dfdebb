// The system's path delimiter, written once: the product's interface (platform.h) and hzl's file
// layer (tools/files/) both take it from here.
#pragma once

namespace platform {

#ifdef _WIN32
inline constexpr char PathDelimiter = '\\';
#else
inline constexpr char PathDelimiter = '/';
#endif

// True when `c` ends a path component for `delimiter`: the delimiter itself, and on Windows
// (delimiter '\\') also the colon of a drive.
constexpr bool IsPathSeparator(char c, char delimiter = PathDelimiter) {
  return c == delimiter || (delimiter == '\\' && c == ':');
}

}  // namespace platform
