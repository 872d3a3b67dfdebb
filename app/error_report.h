// The top-level error report: the box that ends a run in which a step raised an error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "platform/platform.h"

namespace app {

inline constexpr const char* kErrorTitle = "Anwendungsfehler";

// The file name of the module without its folder: the text after the last delimiter, at most
// 63 characters, counted in UTF-16 units as the system counts a name (UTF-8 inside).
std::string ModuleName(const std::string& moduleFileName, char delimiter = platform::PathDelimiter);

// "Exception <class> im Modul <module> bei <address>.\n<message>" and a closing period unless the
// message is empty or already ends with one.
std::string ErrorText(const std::string& className, const std::string& moduleName,
                      std::uint32_t address, const std::string& message);

struct ErrorFacts {
  std::string ClassName;
  std::string Message;
};

// The class name and message of an escaped error; std::bad_alloc is reported as EOutOfMemory.
ErrorFacts DescribeError(std::exception_ptr error);

// What the box says when memory ran out: EOutOfMemory and its message.
ErrorFacts OutOfMemoryFacts();

// Shows the error box for `error`, or for `facts`, and returns when it is closed.
void ShowErrorReport(std::exception_ptr error);
void ShowErrorReport(const ErrorFacts& facts);

}  // namespace app
