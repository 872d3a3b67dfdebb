// The two ways one file of an hzl run can go wrong: a failure, and a warning for a file that was
// left alone on purpose. Both read "FILE: reason".
#pragma once

#include <stdexcept>
#include <string>

namespace hzl {

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& file, const std::string& reason)
      : std::runtime_error(file + ": " + reason) {}
};

// A file skipped because its name does not say what to do with it; the exit status is then 2
// unless another file failed.
class FileWarning : public FileError {
 public:
  using FileError::FileError;
};

}  // namespace hzl
