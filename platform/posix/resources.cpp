// The resources of the own module: the rows hzl bundle wrote into the program's own file
// (bundle/containers/linux_container.h), found through its section headers in one read-only
// mapping of the whole file and used where they lie, never copied. Also the own file's name.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"  // ResourceType
#include "bundle/containers/linux_container.h"
#include "platform/errors.h"
#include "platform/platform.h"
#include "platform/posix/descriptor.h"

namespace platform {

struct ResourceEntry {
  std::string type;  // as the container stores them: upper case
  std::string name;
  const std::uint8_t* data;
  std::uint32_t size;
  bool hasDigest;  // false in a bundle made before rows had digests
  std::uint32_t digest;
};

namespace {

constexpr char KernelLink[] = "/proc/self/exe";

// The name the program was started under, as execve was given it; empty when the kernel gave
// none.
std::string StartedName() {
  const auto* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return name == nullptr ? std::string() : std::string(name);
}

// The first loaded segment of the running program, read where it is mapped: the file header,
// the program headers and the notes (the build's identity among them).
struct Segment {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
};

int FindFirstSegment(dl_phdr_info* info, std::size_t, void* found) {
  // The first object is the program itself.
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type == PT_LOAD && p.p_offset == 0 && (p.p_flags & PF_R) != 0) {
      auto* segment = static_cast<Segment*>(found);
      segment->bytes = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + p.p_vaddr);
      segment->size = p.p_filesz;
      break;
    }
  }
  return 1;
}

// True when the file holds, at its start, the very bytes of the running program's first
// segment: the file the program was started from, not one put in its place since.
bool IsTheRunningProgram(int file) {
  Segment running;
  ::dl_iterate_phdr(FindFirstSegment, &running);
  if (running.bytes == nullptr || running.size == 0) return false;
  std::vector<std::uint8_t> head(running.size);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(file, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::memcmp(head.data(), running.bytes, head.size()) == 0;
}

// Why the own file could not be read, as the sentence the error box adds to its message.
std::string CannotRead(const std::string& name) {
  return name.empty() ? "Kann die eigene Programmdatei nicht finden"
                      : "Kann Programmdatei " + name + " nicht lesen";
}

// The resources of the own file. The mapping is made by the first lookup that can read the file
// and kept, read only, for the life of the process: every LockResource pointer points into it. A
// file without a bundle has no entries and keeps no mapping.
class OwnResources {
 public:
  bool Loaded() const { return loaded_; }
  const std::vector<ResourceEntry>& Entries() const { return entries_; }

  // Reads the own file's rows. Fails with EOutOfMemory (and an empty cause) when the mapping
  // fails for lack of memory, and with EResNotFound and the cause when the own file cannot be
  // opened or read, or its bundle is damaged; a failed load leaves nothing behind and may be
  // tried again.
  Error Load() {
    // /proc/self/exe is the kernel's link to the file that was started. Without /proc, the
    // name it was started under serves, once it proves to be that file.
    posix::Descriptor own(::open(KernelLink, O_RDONLY | O_CLOEXEC));
    std::string fileName = KernelLink;
    if (!own.Valid()) {
      fileName = StartedName();
      if (!fileName.empty()) own.Reset(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
      if (!own.Valid()) return Refused(CannotRead(fileName));
      if (!IsTheRunningProgram(own.Get())) {
        return Refused("Die Datei " + fileName + " ist nicht mehr das gestartete Programm");
      }
    }
    struct stat info {};
    if (::fstat(own.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return Refused(CannotRead(GetModuleFileName()));
    }
    if (info.st_size == 0) return Done();
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, own.Get(), 0);
    if (mapped == MAP_FAILED) {
      if (errno == ENOMEM) return OutOfMemory();
      return Refused(CannotRead(GetModuleFileName()));
    }
    mapping_ = static_cast<const std::uint8_t*>(mapped);
    size_ = size;
    std::vector<bundle::StoredRow> rows;
    if (bundle::linux_container::ReadRows(mapping_, size_, rows)) {
      Unmap();
      return Refused(DamagedProgramMessage(GetModuleFileName()));
    }
    for (const bundle::StoredRow& row : rows) {
      // ReadRows refuses rows beyond MaxRowSize, which SizeofResource's 32 bits hold.
      static_assert(bundle::linux_container::MaxRowSize <= 0xFFFFFFFFu);
      entries_.push_back({row.type, row.name, mapping_ + row.offset,
                          static_cast<std::uint32_t>(row.size), row.digest.has_value(),
                          row.digest.value_or(0)});
    }
    if (entries_.empty()) Unmap();
    return Done();
  }

 private:
  // The refusal's cause alone: DescribeResourceRefusal puts the resource's name in front.
  static Error Refused(std::string why) { return {EResNotFound, std::move(why)}; }
  Error Done() {
    loaded_ = true;
    return {};
  }
  void Unmap() {
    if (mapping_ != nullptr) ::munmap(const_cast<std::uint8_t*>(mapping_), size_);
    mapping_ = nullptr;
    entries_.clear();
  }

  bool loaded_ = false;
  const std::uint8_t* mapping_ = nullptr;
  std::size_t size_ = 0;
  std::vector<ResourceEntry> entries_;
};

// own: the own file's resources, loaded by the first lookup that can. refusal: why the last
// lookup could not load them, none once one could.
OwnResources own;
Error refusal;

}  // namespace

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  if (!own.Loaded()) {
    refusal = own.Load();
    if (refusal) return nullptr;
  }
  for (const ResourceEntry& entry : own.Entries()) {
    if (::strcasecmp(entry.name.c_str(), name.c_str()) == 0 &&
        ::strcasecmp(entry.type.c_str(), type.c_str()) == 0) {
      return &entry;
    }
  }
  return nullptr;
}

Error DescribeResourceRefusal(const std::string& name) {
  if (!refusal || refusal.ClassName == EOutOfMemory) return refusal;
  return {EResNotFound, ResNotFoundMessage(name) + ". " + refusal.Message};
}

bool FindResourceDigest(const std::string& name, std::uint32_t& digest) {
  // The digest sits in the row's own entry of the bundle's directory.
  const ResourceHandle row = FindResource(name, bundle::ResourceType);
  if (row == nullptr || !row->hasDigest) return false;
  digest = row->digest;
  return true;
}

const void* LoadResource(ResourceHandle resource) {
  return resource == nullptr ? nullptr : resource;
}

const void* LockResource(const void* loaded) {
  return loaded == nullptr ? nullptr : static_cast<ResourceHandle>(loaded)->data;
}

std::uint32_t SizeofResource(ResourceHandle resource) {
  return resource == nullptr ? 0 : resource->size;
}

std::string GetModuleFileName() {
  // Where /proc is missing, the name the program was started under, made absolute as the
  // kernel's link would give it.
  std::vector<char> buffer(PATH_MAX);
  const ssize_t n = ::readlink(KernelLink, buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }
  const std::string started = StartedName();
  if (started.empty()) return started;
  if (::realpath(started.c_str(), buffer.data()) != nullptr) return std::string(buffer.data());
  return started;
}

}  // namespace platform
