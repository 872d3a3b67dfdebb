// The expansion step of the run: the compressed setup program in the work folder is expanded
// into the program that is launched.
#pragma once

namespace app {

// Expands Setup.ex_ of the work folder into Setup.exe there. Raises nothing; the outcome is not
// looked at (a failed expansion leaves no Setup.exe of its own making).
void RunExpansionStep();

}  // namespace app
