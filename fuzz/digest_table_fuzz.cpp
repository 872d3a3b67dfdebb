// Fuzz target: the digest table of a Windows pre-installer (PREINSTALLER/DIGESTS), which hzl and
// the stub read to find each row's CRC-32C. The input is the table's bytes. The reader must take
// a table exactly when its magic, count and size agree, and find a row's digest exactly when one
// entry, and one only, holds that name (ASCII case aside, a zero behind it), as a plain scan of
// the entries written here finds them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle_table.h"
#include "bundle/digest/digest_table.h"

namespace {

namespace table = bundle::digest_table;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t Little(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The entries a table of `size` bytes holds, or -1: the definition, not the reader's arithmetic.
long PlainCount(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || std::memcmp(data, "HZLC", 4) != 0) return -1;
  const std::uint64_t count = Little(data + 4);
  if (8 + count * 20 != size) return -1;
  return static_cast<long>(count);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Whether the 16-byte field at `field` names `name`.
bool PlainNames(const std::uint8_t* field, const std::string& name) {
  if (name.size() >= 16) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (Lower(static_cast<char>(field[i])) != Lower(name[i])) return false;
  }
  return field[name.size()] == 0;
}

void CheckName(const std::uint8_t* data, std::size_t size, long count, const std::string& name) {
  std::uint32_t digest = 0, expected = 0;
  int holders = 0;
  for (long i = 0; i < count; ++i) {
    const std::uint8_t* entry = data + 8 + 20 * i;
    if (PlainNames(entry, name)) {
      ++holders;
      expected = Little(entry + 16);
    }
  }
  const bool found = table::Find(data, size, name.c_str(), digest);
  Check(found == (holders == 1));
  if (found) Check(digest == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees a read past the table.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint8_t* t = bytes.data();
  const long count = PlainCount(t, size);
  Check(table::EntryCount(t, size) == count);
  std::vector<std::string> names;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    std::string name = row.ResourceName;
    names.push_back(name);
    for (char& c : name) c = Lower(c);
    names.push_back(name);
  }
  // And whatever the first and last entries name, as a hostile table may.
  for (const long i : {0L, count - 1}) {
    if (i < 0 || i >= count) continue;
    const auto* field = reinterpret_cast<const char*>(t + 8 + 20 * i);
    names.emplace_back(field, strnlen(field, 16));
  }
  for (const std::string& name : names) CheckName(t, size, count, name);
  return 0;
}
