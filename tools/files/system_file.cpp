// The parts of hzl's file handling that are the same on every system; system_file_posix.cpp and
// system_file_win32.cpp hold the rest.
#ifdef _WIN32
#define _CRT_RAND_S  // rand_s, the system's random numbers, from <stdlib.h>
#endif
#include "tools/files/system_file.h"

#include <stdlib.h>

#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/path_delimiter.h"
#include "tools/files/file_error.h"

namespace hzl {

std::string JoinPath(const std::string& folder, const std::string& name) {
  constexpr char Delimiter = platform::PathDelimiter;
  if (!folder.empty() && (folder.back() == '/' || folder.back() == Delimiter)) return folder + name;
  return folder + Delimiter + name;
}

bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.kind != FileKind::Missing && b.kind != FileKind::Missing && a.device == b.device &&
         a.file == b.file;
}

std::string UnpredictableName(const std::string& folder, char delimiter) {
  static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // From the system's random source (std::random_device would bring a good part of the C++
  // library's locale code into the Windows program). Should it fail, the name is only guessable:
  // the file is still created exclusively.
  unsigned char random[10] = {};
#ifdef _WIN32
  for (unsigned char& r : random) {
    unsigned int value = 0;
    rand_s(&value);
    r = static_cast<unsigned char>(value);
  }
#else
  if (::getentropy(random, sizeof random) != 0) random[0] = 0;
#endif
  std::string name = folder + delimiter + ".hzl";
  for (const unsigned char r : random) name += Letters[r % (sizeof Letters - 1)];
  return name;
}

SystemFile SystemFile::OpenInput(const std::string& name, bool followLink) {
  if (followLink) return OpenToRead(name);
  const FileInfo link = LinkInfo(name);
  if (link.kind == FileKind::Symlink) {
    throw FileError(name, "is a symbolic link (use -f to follow it)");
  }
  SystemFile file = OpenToRead(name);
  // What was looked at is what was opened: a link put in its place meanwhile is not followed.
  if (!SameFile(link, file.Info())) {
    throw FileError(name, "changed while it was opened; try again");
  }
  return file;
}

SystemFile::SystemFile(std::intptr_t handle, std::string name, bool owned)
    : handle_(handle), name_(std::move(name)), owned_(owned) {}

SystemFile::~SystemFile() {
  CloseIfOwned();
}

SystemFile::SystemFile(SystemFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      name_(std::move(other.name_)),
      owned_(std::exchange(other.owned_, false)) {}

SystemFile& SystemFile::operator=(SystemFile&& other) noexcept {
  if (this != &other) {
    CloseIfOwned();
    handle_ = std::exchange(other.handle_, -1);
    name_ = std::move(other.name_);
    owned_ = std::exchange(other.owned_, false);
  }
  return *this;
}

Temporary::~Temporary() {
  Drop();
}

}  // namespace hzl
