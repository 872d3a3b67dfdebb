// The bundle table: which resource of type "FILE" becomes which file of the work folder, in the
// order the pre-installer writes them. The one source of the rows: the product, hzl and the
// build (through bundle_table.cmake, which bundle_table_cmake prints from this table) read it.
#pragma once

#include <array>

namespace bundle {

// The type of every row's resource.
inline constexpr char ResourceType[] = "FILE";

enum class RowForm {
  Plain,       // written as it is
  Compressed,  // a "!HZL" file, written as it is; only Setup.ex_ is expanded by the run
};

struct BundleRow {
  const char* ResourceName;  // of type "FILE" in the executable
  const char* FileName;      // the target file in the work folder
  RowForm Form;
};

inline constexpr std::array<BundleRow, 10> BundleTable = {{
    {"Test1", "Zandro.ex_", RowForm::Compressed},
    {"Test2", "Archiver.dl_", RowForm::Compressed},
    {"Test3", "Zandro.ch_", RowForm::Compressed},
    {"Test4", "Mailer.ex_", RowForm::Compressed},
    {"Test5", "Actions.ex_", RowForm::Compressed},
    {"Test6", "ReadMe.txt", RowForm::Plain},
    {"Test7", "Terms.txt", RowForm::Plain},
    {"Test8", "Shortcut.ico", RowForm::Plain},
    {"Test9", "Setup.ex_", RowForm::Compressed},
    {"Test10", "Setup.lst", RowForm::Plain},
}};

}  // namespace bundle
