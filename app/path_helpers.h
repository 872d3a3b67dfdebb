// Paths of the work folder: the trailing delimiter, the temporary-files folder, and the creation
// of a folder with its missing parents. The delimiter is a parameter so that both the POSIX and
// the Windows form of every path can be tested on either system.
#pragma once

#include <string>

#include "platform/platform.h"

namespace app {

// `path` with one trailing delimiter; an empty path stays empty, and a path that already ends
// with the delimiter is returned unchanged. Only the last byte is looked at.
std::string AddBackslash(const std::string& path, char delimiter = platform::PathDelimiter);

// The temporary-files folder as the system gives it, with its trailing delimiter; empty when the
// system names none.
std::string GetTempFolder();

// True when `path` names a folder (a plain file of that name is none).
bool FolderExists(const std::string& path);

// Creates the folder `path` and every missing parent, outermost first. Failures are not
// reported: a folder that was not made shows as the failure of the first file written into it.
void CreateFolderPath(const std::string& path, char delimiter = platform::PathDelimiter);

}  // namespace app
