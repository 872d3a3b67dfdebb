// The inotify waits of file_events.h.
#include "tests/support/file_events.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace testing_support {
namespace {

// The first name in `folder` that `matches`, or empty.
std::string Present(const std::string& folder,
                    const std::function<bool(const std::string&)>& matches) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (matches(name)) return name;
  }
  return "";
}

}  // namespace

bool WaitForChange(const std::string& folder, const std::function<bool()>& holds) {
  const int events = ::inotify_init1(IN_CLOEXEC);
  if (events < 0) return holds();
  // Watched before the first look, so that a change between the two is still reported.
  const bool watching = ::inotify_add_watch(events, folder.c_str(),
                                            IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                                IN_DELETE_SELF | IN_MOVE_SELF) >= 0;
  bool held = holds();
  bool folderThere = watching;
  alignas(inotify_event) char buffer[64 * 1024];
  while (!held && folderThere) {
    const ssize_t n = ::read(events, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) folderThere = false;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    held = holds();
  }
  ::close(events);
  return held;
}

std::string WaitForEntry(const std::string& folder,
                         const std::function<bool(const std::string&)>& matches) {
  std::string found;
  WaitForChange(folder, [&] { return !(found = Present(folder, matches)).empty(); });
  return found;
}

bool WaitForPath(const std::string& path) {
  const std::filesystem::path p(path);
  const std::string name = p.filename().string();
  return !WaitForEntry(p.parent_path().string(), [&name](const std::string& entry) {
            return entry == name;
          }).empty();
}

OpenWatch::OpenWatch(const std::string& path) : events_(::inotify_init1(IN_CLOEXEC)) {
  watching_ = events_ >= 0 && ::inotify_add_watch(events_, path.c_str(), IN_OPEN) >= 0;
}

OpenWatch::~OpenWatch() {
  if (events_ >= 0) ::close(events_);
}

bool OpenWatch::Wait() {
  alignas(inotify_event) char buffer[4096];
  while (watching_) {
    const ssize_t n = ::read(events_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) return true;
      if ((event->mask & IN_IGNORED) != 0) watching_ = false;  // the file is gone
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

}  // namespace testing_support
