// The checks both container targets make of the installer interface (bundle/installer.h) on
// their bytes, each true when the interface keeps its word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/installer.h"

namespace fuzz_checks {

// True when a message holds nothing that a terminal takes as a control: whatever the file held,
// the readers' messages pass its names through bundle::ShownText, whose output is printable ASCII
// and characters of valid UTF-8 beyond U+009F.
inline bool MessageIsPrintable(const std::string& message) {
  for (std::size_t i = 0; i < message.size();) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || message.size() - i < length) return false;
    char32_t code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(message[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if (code <= 0x9F) return false;
    i += length;
  }
  return true;
}

// ReadInstaller refuses `file` with a printable message, or gives its layout and details too, or the table's rows in table order, each of the type
// ResourceType and inside the file.
inline bool InstallerReadHolds(const std::vector<std::uint8_t>& file) {
  std::vector<bundle::InstallerRow> rows;
  try {
    rows = bundle::ReadInstaller(file.data(), file.size());
  } catch (const bundle::BundleError& e) {
    return MessageIsPrintable(e.what());
  }
  if (rows.size() != bundle::BundleTable.size()) return false;
  // The layout a listing shows: every part inside the file, the stub's bytes not negative, and the
  // details read or refused, their text fit for a terminal once shown.
  const bundle::InstallerLayout layout = bundle::ReadInstallerLayout(file.data(), file.size());
  if (layout.end > file.size() || layout.signatureSize > layout.end) return false;
  std::uint64_t rowBytes = 0;
  for (const bundle::InstallerRow& row : rows) rowBytes += row.stored.size;
  if (rowBytes > layout.end - layout.signatureSize) return false;
  try {
    const bundle::InstallerDetails details =
        bundle::ReadInstallerDetails(*layout.container, file.data(), file.size());
    for (const auto& [key, value] : details.versionStrings) {
      if (!MessageIsPrintable(bundle::ShownText(key) + bundle::ShownText(value))) return false;
    }
    if (!MessageIsPrintable(bundle::ShownText(details.signer))) return false;
  } catch (const bundle::BundleError& e) {
    if (!MessageIsPrintable(e.what())) return false;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bundle::StoredRow& s = rows[i].stored;
    if (rows[i].table != &bundle::BundleTable[i] || s.type != bundle::ResourceType) return false;
    if (s.offset > file.size() || s.size > file.size() - s.offset) return false;
  }
  return true;
}

// ReadInstaller of an installer of the table's first two rows only names the third as missing.
inline bool ThirdRowLacks(const std::vector<std::uint8_t>& installer) {
  try {
    bundle::ReadInstaller(installer.data(), installer.size());
  } catch (const bundle::BundleError& e) {
    return std::string(e.what()) == "lacks the row Test3 (Zandro.ch_)";
  }
  return false;
}

}  // namespace fuzz_checks
