// The expansion step of the run: the compressed setup program in the work folder is expanded
// into the program that is launched.
#pragma once

namespace app {

// Expands Setup.ex_ of the work folder into Setup.exe there. Raises nothing. A failed expansion
// leaves no Setup.exe of its own making, or an old one it could not replace, both of which may be
// launched; false when it had to leave its own unfinished output behind (its deletion failed),
// which must not be.
bool RunExpansionStep();

}  // namespace app
