// hzl's lines to standard output and standard error. Text is UTF-8 inside; on a Windows console,
// which would read the bytes in its own code page, it goes out as UTF-16 (WriteConsoleW), so that
// names show as given; to a file, a pipe or any POSIX stream the UTF-8 bytes go as they are.
#pragma once

#include <cstdio>
#include <string>

namespace hzl {

// Writes `text` to `stream` (stdout or stderr); false when the write failed.
bool PrintText(std::FILE* stream, const std::string& text);

}  // namespace hzl
