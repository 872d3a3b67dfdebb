// The private work folder of the run: which paths lie in it and the checked descriptor through
// which its files are opened, so that nothing planted in a shared /tmp is followed.
#pragma once

#include <string>

namespace platform::posix {

// Where a file name is to be opened: relative to `dir` (a descriptor or AT_FDCWD) under
// `name`, which points into the path given to LocateFile and lives as long as it does; nothing is
// allocated, so that a clean-up which deletes a file still works when memory has run out.
// `inWorkFolder` marks the files of the work folder, which are never opened through a link.
// `usable` is false when the name lies in a work folder that failed its check. `replaceFound` is
// true when the name lies in a work folder that other users could read or enter when the run
// found it: a file found there is removed and made anew, never emptied in place.
struct FileLocation {
  int dir;
  const char* name;
  bool inWorkFolder;
  bool usable;
  bool replaceFound;
};

FileLocation LocateFile(const std::string& path);

// True when `path` is the named work folder, which is created with mode 0700.
bool IsWorkFolder(const std::string& path);

}  // namespace platform::posix
