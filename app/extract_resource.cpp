// ExtractResource: the resource's bytes go to the file where the executable keeps them, in one
// write, with no buffer in between.
#include "app/extract_resource.h"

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
