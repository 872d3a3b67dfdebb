// Fuzz target: the two forms a stub's resources take, read from any bytes. As a Windows image:
// Read gives rows inside the file or raises BundleError; a stub that CheckStub takes is written
// with two rows, plain and with two version strings, and the result is a whole image whose
// checksum (summed here, not by the container) is right, whose rows Read finds byte for byte,
// and which is no stub any more. The installer interface (bundle/installer.h) on the same bytes
// gives the table's rows inside the file or refuses them, and names the first row missing from
// the two written. As an icon file: taken or refused. (The Linux container has a
// target of its own, linux_container_fuzz.cpp.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bundle/containers/memory_rows.h"
#include "bundle/containers/windows_container.h"
#include "fuzz/installer_checks.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  Check(at + 4 <= b.size());
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The PE header checksum, written out here apart from the container's, as pefile sums it:
// 32-bit words with carries, the checksum field as zero, folded to 16 bits, plus the length.
std::uint32_t PlainChecksum(Bytes b, std::size_t field) {
  std::fill(b.begin() + field, b.begin() + field + 4, 0);
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t word = 0;
    for (std::size_t k = 0; k < 4 && i + k < b.size(); ++k)
      word |= std::uint32_t{b[i + k]} << 8 * k;
    sum += word;
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum += sum >> 16;
  return static_cast<std::uint32_t>((sum & 0xFFFF) + b.size());
}

void CheckPe(const Bytes& file) {
  namespace windows = bundle::windows_container;
  try {
    for (const bundle::StoredRow& row : windows::Read(file.data(), file.size())) {
      Check(row.type == bundle::ResourceType && row.offset <= file.size() &&
            row.size <= file.size() - row.offset);
    }
  } catch (const bundle::BundleError&) {
  }
  try {
    windows::CheckStub(file);
  } catch (const bundle::BundleError&) {
    return;
  }
  // Plain, then branded: the stub's version block (if any) rewritten with two strings.
  const bundle::Branding branded{std::nullopt,
                                 {{"Comments", "x\xC3\xBC"}, {"FileVersion", "1.2.3.4"}}};
  for (const bundle::Branding& branding : {bundle::Branding{}, branded}) {
    bundle::MemoryRows rows;
    rows.Add("Test1", Bytes(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 40)));
    rows.Add("Test2", {});
    Bytes made;
    try {
      windows::Write(
          file, rows,
          [&](const std::uint8_t* b, std::size_t n) { made.insert(made.end(), b, b + n); },
          branding);
    } catch (const bundle::BundleError&) {
      Check(!branding.versionStrings.empty());  // a plain stub that CheckStub takes is written
      continue;
    }
    // The checksum field: behind the PE signature, the COFF header and 64 bytes of the optional
    // one.
    const std::size_t field = Le32(made, 0x3C) + 4 + 20 + 64;
    Check(Le32(made, field) == PlainChecksum(made, field));
    const auto stored = windows::Read(made.data(), made.size());
    Check(stored.size() == 2);
    for (std::size_t i = 0; i < stored.size(); ++i) {
      Check(stored[i].name == "TEST" + std::to_string(i + 1));
      Check(Bytes(made.begin() + stored[i].offset,
                  made.begin() + stored[i].offset + stored[i].size) == rows.rows[i].bytes);
    }
    Check(fuzz_checks::ThirdRowLacks(made));
    try {
      windows::CheckStub(made);
      Check(false);  // it carries a bundle now
    } catch (const bundle::BundleError&) {
    }
  }
}

}  // namespace

// The bytes as an icon file: refused with BundleError or taken, never read outside.
void CheckIconFile(const Bytes& file) {
  try {
    bundle::windows_container::CheckBranding({file, {}});
  } catch (const bundle::BundleError&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  CheckPe(file);
  Check(fuzz_checks::InstallerReadHolds(file));
  CheckIconFile(file);
  return 0;
}
