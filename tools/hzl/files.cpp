// Whole-file reads and complete-or-nothing outputs.
#include "tools/hzl/files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

namespace hzl {

namespace fs = std::filesystem;

namespace {

std::string Cause(const std::error_code& ec) {
  return ec.message();
}

// Reads errno as it stands, so call it before any other library call can change it.
std::string ErrnoCause() {
  return std::strerror(errno);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Links are followed, so a link to a regular file passes. A missing file can show in the error
// code or only in the status, hence both tests.
std::uint64_t InputFileSize(const std::string& name) {
  std::error_code ec;
  const fs::file_status status = fs::status(name, ec);
  if (ec || !fs::exists(status)) {
    throw FileError(name, ec ? Cause(ec) : std::string("no such file"));
  }
  if (!fs::is_regular_file(status)) throw FileError(name, "not a regular file");
  const std::uintmax_t size = fs::file_size(name, ec);
  if (ec) throw FileError(name, Cause(ec));
  return size;
}

std::vector<std::uint8_t> ReadWholeFile(const std::string& name) {
  const std::uint64_t size = InputFileSize(name);
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(name.c_str(), "rb"));
  if (!f) throw FileError(name, ErrnoCause());
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  const std::size_t got = std::fread(data.data(), 1, data.size(), f.get());
  if (std::ferror(f.get())) throw FileError(name, "read error: " + ErrnoCause());
  // A file that changes while it is read is taken as far as it was read.
  data.resize(got);
  return data;
}

// The name itself is looked up without following a link, so a dangling link counts as existing
// too.
void CheckOutputName(const std::string& input, const std::string& output, bool force) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(output, ec))) return;
  // Compares the files, not the spellings, so "a" and "./a" match. It comes before the test of
  // `force`, which therefore cannot permit replacing the input.
  if (fs::equivalent(input, output, ec)) {
    throw FileError(output, "is the input file; it is never overwritten");
  }
  if (!force) throw FileError(output, "already exists (use -f to replace it)");
  if (fs::is_directory(output, ec)) throw FileError(output, "is a folder");
}

// A draw of 1234567 for "out" gives "out.hzl-234567", in the same folder, so that Commit's rename
// stays within one file system. A taken name leads to another draw, but a failed open ends the
// search at once.
PendingOutput::PendingOutput(std::string name) : name_(std::move(name)) {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temporary_ = name_ + ".hzl-" + std::to_string(random() % 1000000);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(temporary_, ec))) continue;
    file_ = std::fopen(temporary_.c_str(), "wb");
    if (!file_) throw FileError(name_, ErrnoCause());
  }
  if (!file_) throw FileError(name_, "cannot find a free temporary name");
}

// A non-null file_ means Commit was never reached. The file is closed before it is removed, since
// Windows may refuse to delete an open one.
PendingOutput::~PendingOutput() {
  if (file_) {
    std::fclose(file_);
    std::remove(temporary_.c_str());
  }
}

void PendingOutput::Fail(const std::string& cause) {
  throw FileError(name_, cause);
}

void PendingOutput::Write(const std::uint8_t* data, std::size_t size) {
  // The stream buffers, so a full disk may show only in Commit.
  if (std::fwrite(data, 1, size, file_) != size) Fail("write error: " + ErrnoCause());
}

void PendingOutput::Commit() {
  std::FILE* const f = file_;
  // From here the destructor does nothing, which prevents a second fclose; each failure below must
  // remove the temporary file itself.
  file_ = nullptr;
  const bool flushed = std::fflush(f) == 0;
  // Kept now because fclose may overwrite errno.
  const std::string flushCause = flushed ? "" : ErrnoCause();
  const bool closed = std::fclose(f) == 0;
  if (!flushed || !closed) {
    std::remove(temporary_.c_str());
    Fail("write error: " + (flushed ? ErrnoCause() : flushCause));
  }
  std::error_code ec;
  fs::rename(temporary_, name_, ec);
  if (ec) {
    std::remove(temporary_.c_str());
    Fail(Cause(ec));
  }
}

}  // namespace hzl
