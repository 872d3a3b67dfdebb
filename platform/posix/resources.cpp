// The resources of the own module, found by name and type without regard to case: those that
// `hzl bundle` appended behind the executable's image, read through a read-only mapping of the
// program's own file, and those a build linked in (platform/posix/resource_directory.h).
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/appended_resources.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/resource_directory.h"

// Weak, so that an executable without linked-in resources links and finds none there.
extern "C" const platform::ResourceEntry preinstaller_resource_directory[] __attribute__((weak));

namespace platform {
namespace {

// The appended resources of the own file. The mapping is made on the first lookup and kept, read
// only, for the life of the process: the entries and every LockResource pointer point into it.
// An executable without a sound trailer has no entries and keeps no mapping.
class AppendedResources {
 public:
  AppendedResources() {
    posix::Descriptor own(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!own.Valid() || ::fstat(own.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(appended::TrailerSize)) {
      return;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, own.Get(), 0);
    if (mapped == MAP_FAILED) return;
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    for (const appended::Entry& e : appended::ReadDirectory(bytes, size)) {
      entries_.push_back({e.type, e.name, e.begin, e.end});
    }
    if (entries_.empty()) ::munmap(mapped, size);
  }
  AppendedResources(const AppendedResources&) = delete;
  AppendedResources& operator=(const AppendedResources&) = delete;

  const std::vector<ResourceEntry>& Entries() const { return entries_; }

 private:
  std::vector<ResourceEntry> entries_;
};

bool Matches(const ResourceEntry& entry, const std::string& name, const std::string& type) {
  return ::strcasecmp(entry.name, name.c_str()) == 0 && ::strcasecmp(entry.type, type.c_str()) == 0;
}

}  // namespace

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  static const AppendedResources appendedResources;
  for (const ResourceEntry& entry : appendedResources.Entries()) {
    if (Matches(entry, name, type)) return &entry;
  }
  const ResourceEntry* entry = preinstaller_resource_directory;
  if (entry == nullptr) return nullptr;
  for (; entry->name != nullptr; ++entry) {
    if (Matches(*entry, name, type)) return entry;
  }
  return nullptr;
}

const void* LoadResource(ResourceHandle resource) {
  return resource == nullptr ? nullptr : resource;
}

const void* LockResource(const void* loaded) {
  return loaded == nullptr ? nullptr : static_cast<ResourceHandle>(loaded)->begin;
}

std::uint32_t SizeofResource(ResourceHandle resource) {
  return resource == nullptr ? 0 : static_cast<std::uint32_t>(resource->end - resource->begin);
}

}  // namespace platform
