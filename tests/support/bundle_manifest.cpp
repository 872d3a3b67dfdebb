// Reading the build's bundle manifest: one tab-separated line per row.
#include "tests/support/bundle_manifest.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Rows are keyed by `name`. A line with too few tabs leaves its remaining fields empty, which is
// accepted for `given` and `packedFrom`.
std::map<std::string, ManifestRow> ReadBundleManifest(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::map<std::string, ManifestRow> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    ManifestRow row;
    std::getline(fields, row.resource, '\t');
    std::getline(fields, row.name, '\t');
    std::getline(fields, row.file, '\t');
    std::getline(fields, row.given, '\t');
    std::getline(fields, row.packedFrom, '\t');
    // emplace reports false for a name already present, so a duplicate is rejected like a line
    // without a third field, blank lines included.
    if (row.file.empty() || !rows.emplace(row.name, row).second) {
      throw std::runtime_error(path + ": a bad line: " + line);
    }
  }
  return rows;
}

}  // namespace testing_support
