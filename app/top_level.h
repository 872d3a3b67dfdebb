// The top-level error handler: the main sequence from start to exit, and the error box that ends
// a run in which a step failed.
#pragma once

namespace app {

// Runs the main sequence and ends the process: exit code 0 when the sequence reached its end, the
// error box and exit code 1 when an error escaped it or could not even be raised, and exit code 1
// also when showing the box failed. Never returns and never aborts.
[[noreturn]] void RunPreinstaller();

// True once the run has begun to end, with the report or with the orderly exit.
bool RunIsEnding();

}  // namespace app
