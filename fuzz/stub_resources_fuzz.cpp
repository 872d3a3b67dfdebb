// Fuzz target: the two forms a stub's resources take, read from any bytes. A Windows executable's
// resource tree is read or refused with PeError; once read, a new section with one row more must
// read back as exactly those resources, with a checksum that is the file's. A table appended
// behind an image gives entries inside the file only, and written again behind the same image
// reads back the same.
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "platform/posix/appended_resources.h"
#include "tools/hzl/pe_resources.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using Bytes = std::vector<std::uint8_t>;

auto Identity(const hzl::pe::Resource& r) {
  return std::tie(r.type, r.name, r.language);
}

void CheckPe(const Bytes& file) {
  std::vector<hzl::pe::Resource> resources;
  try {
    resources = hzl::pe::ReadResources(file);
  } catch (const hzl::pe::PeError&) {
    return;
  }
  hzl::pe::Resource row;
  row.type = hzl::pe::NameKey("FILE");
  row.name = hzl::pe::NameKey("TEST10");
  row.data.assign(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 40));
  for (const auto& r : resources) {
    if (Identity(r) == Identity(row)) return;  // already there: the writer would refuse it
  }
  // One type, name and language twice is a directory the writer refuses; keep the first.
  std::vector<hzl::pe::Resource> unique;
  for (const auto& r : resources) {
    if (std::none_of(unique.begin(), unique.end(),
                     [&](const auto& u) { return Identity(u) == Identity(r); })) {
      unique.push_back(r);
    }
  }
  unique.push_back(row);
  Bytes made;
  try {
    made = hzl::pe::WithResources(file, unique);
  } catch (const hzl::pe::PeError&) {
    return;
  }
  std::vector<hzl::pe::Resource> again = hzl::pe::ReadResources(made);
  Check(again.size() == unique.size());
  std::sort(unique.begin(), unique.end(),
            [](const auto& a, const auto& b) { return Identity(a) < Identity(b); });
  for (std::size_t i = 0; i < again.size(); ++i) {
    Check(Identity(again[i]) == Identity(unique[i]));
    Check(again[i].codePage == unique[i].codePage);
    Check(again[i].data == unique[i].data);
  }
  const std::size_t pe = made[0x3C] | made[0x3D] << 8 | made[0x3E] << 16 | made[0x3F] << 24;
  const std::size_t field = pe + 4 + 20 + 64;
  const std::uint32_t stored = made[field] | made[field + 1] << 8 | made[field + 2] << 16 |
                               static_cast<std::uint32_t>(made[field + 3]) << 24;
  Check(stored == hzl::pe::Checksum(made));
}

void CheckAppended(const Bytes& file) {
  namespace appended = platform::appended;
  const auto entries = appended::ReadDirectory(file.data(), file.size());
  const std::size_t image = appended::ImageSize(file.data(), file.size());
  Check(image <= file.size());
  std::vector<appended::Resource> resources;
  for (const auto& e : entries) {
    Check(e.begin >= file.data() + image && e.begin <= e.end && e.end <= file.data() + file.size());
    Check(std::strlen(e.type) < appended::NameFieldSize && std::strlen(e.name) > 0);
    resources.push_back({e.type, e.name, Bytes(e.begin, e.end)});
  }
  if (entries.empty()) return;
  Bytes again(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image));
  try {
    appended::Append(again, resources);
  } catch (const std::invalid_argument&) {
    Check(false);  // every name read fits its field
  }
  const auto read = appended::ReadDirectory(again.data(), again.size());
  Check(read.size() == entries.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    // Written upper case; the lookup ignores case.
    Check(::strcasecmp(read[i].name, entries[i].name) == 0);
    Check(::strcasecmp(read[i].type, entries[i].type) == 0);
    Check(Bytes(read[i].begin, read[i].end) == resources[i].data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  CheckPe(file);
  CheckAppended(file);
  return 0;
}
