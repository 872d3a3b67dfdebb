// Prints bundle_table.cmake: the bundle table's rows for the build, which needs them at configure
// time, before any program of a build for another system could run. The file is checked in; a
// test compares it with what this program prints.
#include <cstdio>
#include <string>

#include "bundle/bundle_table.h"

int main() {
  std::string resources, names, forms;
  for (const bundle::BundleRow& row : bundle::BundleTable) {
    resources += std::string(" ") + row.ResourceName;
    names += std::string(" ") + row.FileName;
    forms += row.Form == bundle::RowForm::Compressed ? " Compressed" : " Plain";
  }
  std::printf(
      "# The bundle table's rows, in table order, for the build: printed by bundle_table_cmake "
      "from\n"
      "# bundle/bundle_table.h. Do not edit; run the program and check its output in.\n"
      "set(PREINSTALLER_BUNDLE_TYPE %s)\n"
      "set(PREINSTALLER_BUNDLE_RESOURCES%s)\n"
      "set(PREINSTALLER_BUNDLE_NAMES%s)\n"
      "set(PREINSTALLER_BUNDLE_FORMS%s)\n",
      bundle::ResourceType, resources.c_str(), names.c_str(), forms.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
