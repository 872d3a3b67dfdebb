// Fuzz target: the Linux container on any bytes. Read gives rows that lie inside the file, one
// after another without sharing a byte, none beyond the limits, or raises BundleError. A stub
// that CheckStub takes, written with two rows, keeps every byte its program headers map (read
// here from the bytes, not by the container), gives exactly those rows back, and is no stub any
// more, nor with one byte more. The installer interface (bundle/installer.h) on the same bytes
// gives the table's rows inside the file or refuses them, and names the first row missing from
// the two written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/containers/linux_container.h"
#include "bundle/containers/memory_rows.h"
#include "fuzz/installer_checks.h"

namespace {

namespace container = bundle::linux_container;
using Bytes = std::vector<std::uint8_t>;

// Aborts, naming the line of the check that failed.
void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "check failed: linux_container_fuzz.cpp:%d\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

std::uint64_t Le(const Bytes& b, std::size_t at, unsigned width) {
  Check(at <= b.size() && width <= b.size() - at);
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;) value = value << 8 | b[at + i];
  return value;
}

void CheckRead(const Bytes& file) {
  std::vector<bundle::StoredRow> rows;
  try {
    rows = container::Read(file.data(), file.size());
  } catch (const bundle::BundleError&) {
    return;
  }
  std::uint64_t end = 0;
  for (const bundle::StoredRow& row : rows) {
    Check(row.offset <= file.size() && row.size <= file.size() - row.offset);
    Check(row.size <= container::MaxRowSize);
    Check(!row.name.empty() && row.name.size() < container::NameFieldSize);
    Check(!row.type.empty() && row.type.size() < container::NameFieldSize);
    Check(row.offset >= end);
    end = row.offset + row.size;
  }
}

void CheckWrite(const Bytes& stub) {
  try {
    container::CheckStub(stub);
  } catch (const bundle::BundleError&) {
    return;
  }
  bundle::MemoryRows rows;
  rows.Add("Test1", Bytes(stub.begin(), stub.begin() + std::min<std::size_t>(stub.size(), 40)));
  rows.Add("Test2", {});
  Bytes made;
  container::Write(
      stub, rows, [&](const std::uint8_t* b, std::size_t n) { made.insert(made.end(), b, b + n); });

  // The program headers (e_phoff at 32, e_phnum at 56) and every segment's bytes are unchanged,
  // but for the file header's place and count of section headers (e_shoff at 40, e_shnum at 60).
  Bytes seen = made;
  Check(seen.size() >= 64);
  std::copy(stub.begin() + 40, stub.begin() + 48, seen.begin() + 40);
  std::copy(stub.begin() + 60, stub.begin() + 62, seen.begin() + 60);
  const std::uint64_t table = Le(stub, 32, 8), count = Le(stub, 56, 2);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(table + i * 56);
    Check(at <= stub.size() && 56 <= stub.size() - at);
    Check(std::equal(stub.begin() + at, stub.begin() + at + 56, made.begin() + at));
    const auto offset = static_cast<std::size_t>(Le(stub, at + 8, 8));
    const auto size = static_cast<std::size_t>(Le(stub, at + 32, 8));
    Check(offset <= stub.size() && size <= stub.size() - offset && offset + size <= seen.size());
    Check(std::equal(stub.begin() + offset, stub.begin() + offset + size, seen.begin() + offset));
  }

  const auto stored = container::Read(made.data(), made.size());
  Check(stored.size() == 2);
  for (std::size_t i = 0; i < stored.size(); ++i) {
    Check(stored[i].type == bundle::ResourceType &&
          stored[i].name == "TEST" + std::to_string(i + 1));
    Check(Bytes(made.begin() + stored[i].offset,
                made.begin() + stored[i].offset + stored[i].size) == rows.rows[i].bytes);
  }
  Check(fuzz_checks::ThirdRowLacks(made));
  for (const bool oneMore : {false, true}) {
    Bytes again = made;
    if (oneMore) again.push_back(0);
    try {
      container::CheckStub(again);
      Check(false);  // it carries a bundle now
    } catch (const bundle::BundleError&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  CheckRead(file);
  Check(fuzz_checks::InstallerReadHolds(file));
  CheckWrite(file);
  return 0;
}
