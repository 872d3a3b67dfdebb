// The files the tested pre-installer's bundle was built from, in table order, as the build hands
// them over (PREINSTALLER_BUNDLE_FILES, separated by '|').
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::string> BundleFiles() {
  std::vector<std::string> files;
  std::istringstream list(PREINSTALLER_BUNDLE_FILES);
  for (std::string file; std::getline(list, file, '|');) files.push_back(file);
  return files;
}

}  // namespace testing_support
