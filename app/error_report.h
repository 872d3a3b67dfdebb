// The top-level error report: the box that ends a run in which a step failed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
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

// Shows the error box for `error` (one, not none) and returns when it is closed.
void ShowErrorReport(const platform::Error& error);

}  // namespace app
