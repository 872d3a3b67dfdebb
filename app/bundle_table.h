// The bundle table: which resource becomes which file of the work folder, in writing order.
#pragma once

#include <array>

namespace app {

struct BundleRow {
  const char* ResourceName;  // of type "FILE" in the executable
  const char* FileName;      // the target file in the work folder
};

inline constexpr std::array<BundleRow, 10> BundleTable = {{
    {"Test1", "Zandro.ex_"},    // compressed: the main program
    {"Test2", "Archiver.dl_"},  // compressed: the archive-support library
    {"Test3", "Zandro.ch_"},    // compressed: the help file
    {"Test4", "Mailer.ex_"},    // compressed: a companion program
    {"Test5", "Actions.ex_"},   // compressed: a companion program
    {"Test6", "ReadMe.txt"},    // read-me notes
    {"Test7", "Terms.txt"},     // licence terms
    {"Test8", "Shortcut.ico"},  // icon for the shortcuts
    {"Test9", "Setup.ex_"},     // compressed: the second-stage setup program
    {"Test10", "Setup.lst"},    // the second stage's script
}};

}  // namespace app
