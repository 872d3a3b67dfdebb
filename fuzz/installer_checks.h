// The checks both container targets make of the installer interface (bundle/installer.h) on
// their bytes, each true when the interface keeps its word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/installer.h"

namespace fuzz_checks {

// ReadInstaller refuses `file`, or gives the table's rows in table order, each of the type
// ResourceType and inside the file.
inline bool InstallerReadHolds(const std::vector<std::uint8_t>& file) {
  std::vector<bundle::InstallerRow> rows;
  try {
    rows = bundle::ReadInstaller(file.data(), file.size());
  } catch (const bundle::BundleError&) {
    return true;
  }
  if (rows.size() != bundle::BundleTable.size()) return false;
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
