// An owned POSIX file descriptor, closed when it goes out of scope.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace platform::posix {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Moves `fd` to a number above the standard descriptors 0 to 2, close-on-exec. A process started
// with one of them closed gets that number from its next open; a descriptor that the run keeps
// must never have it: 0 means "no handle" to the callers, a started program's /dev/null would
// replace it, and one taken as 2 would receive the error box. False, with `fd` closed, when no
// number is left.
inline bool MoveAboveStandardStreams(Descriptor& fd) {
  if (!fd.Valid() || fd.Get() > STDERR_FILENO) return fd.Valid();
  fd = Descriptor(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  return fd.Valid();
}

}  // namespace platform::posix
