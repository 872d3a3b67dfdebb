// File access for the hzl tool: whole-file reads, and outputs that appear under their name only
// once they are complete.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace hzl {

// A failure concerning one file; the message is "FILE: cause".
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& file, const std::string& cause)
      : std::runtime_error(file + ": " + cause) {}
};

// Size of the regular file `name`. Raises FileError when it is missing or not a regular file.
std::uint64_t InputFileSize(const std::string& name);

std::vector<std::uint8_t> ReadWholeFile(const std::string& name);

// Raises FileError when `output` may not be written: when it is the input itself, or, without
// `force`, when it exists already.
void CheckOutputName(const std::string& input, const std::string& output, bool force);

// An output under construction: written to a temporary file beside the final name and renamed to
// it by Commit. Until then (and when anything fails) the temporary file is removed on the way out,
// so that no partial output is ever left behind.
class PendingOutput {
 public:
  explicit PendingOutput(std::string name);
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  void Write(const std::uint8_t* data, std::size_t size);
  // Closes the file and gives it its final name, replacing a file of that name.
  void Commit();

 private:
  void Fail(const std::string& cause);

  std::string name_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
};

}  // namespace hzl
