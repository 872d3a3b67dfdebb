// An output file that appears under its name only once it is complete: written to a private
// temporary beside it and renamed into place, or removed on every failure and signal, so that an
// existing file of that name is never harmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/files/system_file.h"

namespace hzl {

// Where output bytes go, a piece at a time; raises FileError when they cannot be written.
using ByteSink = std::function<void(const std::uint8_t* bytes, std::size_t size)>;

// Writes bytes again in place, at `offset` from the output's first byte, in an output that can be
// rewritten; empty for one that cannot (a pipe).
using ByteRewriter =
    std::function<void(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size)>;

// The folder part of `name`, without its last separators: "." for a name without one, the root
// for a name in it.
std::string FolderOf(const std::string& name);

// Raises FileError when `name` may not be written for the input `input` (kind Missing for a
// stream): when it is a folder, a device, a pipe or a socket, with or without `force`; when it is
// the input itself, under whatever name; and, without `force`, when it exists at all.
void CheckOutputName(const std::string& name, const FileInfo& input, bool force);

class OutputFile {
 public:
  // Checks the name and creates the temporary. With `sync`, Commit writes the data and the
  // rename through to the disk.
  OutputFile(const std::string& name, const FileInfo& input, bool force, bool sync);

  void Write(const std::uint8_t* bytes, std::size_t size) { temporary_.File().Write(bytes, size); }
  void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    temporary_.File().WriteAt(offset, bytes, size);
  }
  // Gives the file the permissions and times of `input` and its name.
  void Commit(const FileInfo& input);

 private:
  std::string name_;
  bool force_;
  bool sync_;
  Temporary temporary_;
};

}  // namespace hzl
