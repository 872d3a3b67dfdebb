// The resources of the own module, found by name and type without regard to case.
#include <strings.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/resource_directory.h"

// Weak, so that an executable without resources links and finds none.
extern "C" const platform::ResourceEntry preinstaller_resource_directory[] __attribute__((weak));

namespace platform {

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  const ResourceEntry* entry = preinstaller_resource_directory;
  if (entry == nullptr) return nullptr;
  for (; entry->name != nullptr; ++entry) {
    if (::strcasecmp(entry->name, name.c_str()) == 0 &&
        ::strcasecmp(entry->type, type.c_str()) == 0) {
      return entry;
    }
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
