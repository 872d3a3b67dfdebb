// The bundle table: which resource becomes which file of the work folder, in writing order. The
// rows themselves are in app/bundle_rows.def, which the build reads too.
#pragma once

#include <array>

namespace app {

enum class RowForm {
  Plain,       // written as it is
  Compressed,  // a "!HZL" file, written as it is; only Setup.ex_ is expanded by the run
};

struct BundleRow {
  const char* ResourceName;  // of type "FILE" in the executable
  const char* FileName;      // the target file in the work folder
  RowForm Form;
};

inline constexpr auto BundleTable = std::to_array<BundleRow>({
#define BUNDLE_ROW(resource, file, form, sample) {resource, file, RowForm::form},
#include "app/bundle_rows.def"
#undef BUNDLE_ROW
});

}  // namespace app
