// The bundle that the tested build embeds, as the build describes it in its manifest
// (tests/bundle_rows/manifest.tsv in the build folder, made by bundle_manifest.cmake): looked up
// by each row's file name, never by position.
#pragma once

#include <map>
#include <string>

namespace testing_support {

struct ManifestRow {
  std::string resource;  // Test1 ...
  std::string name;      // the target file name, Zandro.ex_ ...
  std::string file;      // the file embedded as the resource
  std::string given;     // "plain", "packed" (given compressed) or "unpacked" (packed by the build)
  std::string packedFrom;  // for "unpacked": the plain file the build packed; else empty
};

// The rows of the manifest at `path`, by file name. Throws when it cannot be read.
std::map<std::string, ManifestRow> ReadBundleManifest(const std::string& path);

}  // namespace testing_support
