// Resources of the own executable: FindResourceW, LoadResource, LockResource and SizeofResource
// on the module the process was started from.
#include "bundle/digest/digest_table.h"
#include "platform/platform.h"
#include "platform/win32/system_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// A null name asks for the executable that started the process, not a DLL, and takes no reference,
// so nothing has to be released.
HMODULE OwnModule() {
  return ::GetModuleHandleW(nullptr);
}

// The const must go first, since reinterpret_cast cannot drop it; the pointer only carries the
// system's handle and is never read through here.
HRSRC ToResource(ResourceHandle resource) {
  return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(resource));
}

}  // namespace

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  return reinterpret_cast<ResourceHandle>(::FindResourceW(
      OwnModule(), win32::SystemName(name).c_str(), win32::SystemName(type).c_str()));
}

const void* LoadResource(ResourceHandle resource) {
  // A failed FindResource gives null, which LoadResource and LockResource pass on, so a caller can
  // check once at the end of the chain.
  if (resource == nullptr) return nullptr;
  return ::LoadResource(OwnModule(), ToResource(resource));
}

const void* LockResource(const void* loaded) {
  if (loaded == nullptr) return nullptr;
  // The bytes belong to the loaded module: nothing to unlock or free.
  return ::LockResource(const_cast<HGLOBAL>(loaded));
}

std::uint32_t SizeofResource(ResourceHandle resource) {
  if (resource == nullptr) return 0;
  return ::SizeofResource(OwnModule(), ToResource(resource));
}

// The system reads the module's resources itself: a missing one is all FindResourceW reports.
Error DescribeResourceRefusal(const std::string&) {
  return {};
}

bool FindResourceDigest(const std::string& name, std::uint32_t& digest) {
  namespace table = bundle::digest_table;
  const ResourceHandle digests = FindResource(table::ResourceName, table::ResourceType);
  const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(digests)));
  return table::Find(bytes, SizeofResource(digests), name.c_str(), digest);
}

}  // namespace platform
