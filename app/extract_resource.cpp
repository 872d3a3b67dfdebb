// ExtractResource: the resource's bytes, once their digest holds, go to the file where the
// executable keeps them, in one write, with no buffer in between. The one place that checks a
// row's digest on both systems: each backend only finds the digest stored for it.
#include "app/extract_resource.h"

#include "bundle/digest/crc32c.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace app {
namespace {

// Closes the target file on every way out.
class ClosingFile {
 public:
  explicit ClosingFile(platform::FileHandle file) : file_(file) {}
  ClosingFile(const ClosingFile&) = delete;
  ClosingFile& operator=(const ClosingFile&) = delete;
  ~ClosingFile() {
    if (file_ > 0) platform::CloseHandle(file_);
  }
  platform::FileHandle Get() const { return file_; }
  // Closes the file now; false when the close fails.
  bool Close() {
    const bool closed = platform::CloseHandle(file_);
    file_ = 0;
    return closed;
  }

 private:
  platform::FileHandle file_;
};

// The refusal of a row whose bytes do not give their digest: out of the main path, which it
// would only make longer.
[[gnu::cold, gnu::noinline]] platform::Error DamagedRow(const std::string& name) {
  return {platform::EResNotFound,
          platform::ResNotFoundMessage(name) + ". " +
              platform::DamagedProgramMessage(platform::GetModuleFileName())};
}

}  // namespace

platform::Error ExtractResource(const std::string& type, const std::string& name,
                                const std::string& fileName) {
  const platform::ResourceHandle resource = platform::FindResource(name, type);
  const void* loaded = resource == nullptr ? nullptr : platform::LoadResource(resource);
  if (loaded == nullptr) {
    // Where the own file could not be read for its resources, the backend says why.
    platform::Error refusal = platform::DescribeResourceRefusal(name);
    if (refusal) return refusal;
    return {platform::EResNotFound, platform::ResNotFoundMessage(name)};
  }
  const void* data = platform::LockResource(loaded);
  const std::uint32_t size = platform::SizeofResource(resource);
  // The row's bytes are checked before its file is made: a damaged row leaves an older file of
  // its name as it was, and stops the run before a later row or Setup.exe.
  std::uint32_t stored = 0;
  if (!platform::FindResourceDigest(name, stored) || bundle::digest::Crc32c(data, size) != stored) {
    return DamagedRow(name);
  }

  ClosingFile file(platform::CreateFile(fileName, platform::GenericRead | platform::GenericWrite, 0,
                                        platform::CreateAlways, platform::FileAttributeNormal));
  if (file.Get() <= 0) {
    // Where the work folder itself was refused, the message says why, so that the user or an
    // administrator can act on it.
    const std::string why = platform::DescribeWorkFolderRefusal();
    return {platform::EFCreateError,
            platform::FCreateErrorMessage(fileName) + (why.empty() ? "" : ". " + why)};
  }
  if (size != 0) {
    std::uint32_t written = 0;
    if (!platform::WriteFile(file.Get(), data, size, written) || written != size) {
      return {platform::EWriteError, platform::kWriteErrorMessage};
    }
  }
  // A close that fails may have lost what was written: a failed write as well.
  if (!file.Close()) return {platform::EWriteError, platform::kWriteErrorMessage};
  return {};
}

}  // namespace app
