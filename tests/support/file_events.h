// Waits that end on what the file system reports (inotify), never after a guessed time: a test
// that waits for a file another process makes passes however slow or busy the machine is. A
// file that never comes is a hang that the test's own time limit (ctest's TIMEOUT) ends.
#pragma once

#include <functional>
#include <string>

namespace testing_support {

// Waits until `holds` is true, asking it again after each change that inotify reports in
// `folder` (an entry made, moved in, written to or closed after writing); false when the folder
// goes first and `holds` is still false.
bool WaitForChange(const std::string& folder, const std::function<bool()>& holds);

// Waits until `folder` holds an entry whose name `matches`, made there or moved in, and returns
// that name; empty when the folder itself goes first.
std::string WaitForEntry(const std::string& folder,
                         const std::function<bool(const std::string&)>& matches);

// Waits until `path` exists (its folder must); false when the folder goes first.
bool WaitForPath(const std::string& path);

// Hears of every open of one file from its making on: Wait returns once a process (another one,
// or this one after the watch was made) has opened it.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path);
  ~OpenWatch();
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  // False when the file cannot be watched.
  bool Wait();

 private:
  int events_ = -1;
  bool watching_ = false;
};

}  // namespace testing_support
