// Keeps the process from loading libraries out of the folder it was started from.
#pragma once

namespace platform::win32 {

// Restricts the library search of the process to the system folder, where the system offers
// SetDefaultDllDirectories; returns whether it did. Called before anything loads a library.
bool RestrictLibrarySearch();

}  // namespace platform::win32
