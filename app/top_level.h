// The top-level error handler: the main sequence from start to exit, and the error box that ends
// a run in which a step failed or memory ran out.
#pragma once

namespace app {

// Runs the main sequence and ends the process: exit code 0 when the sequence reached its end, the
// error box and exit code 1 when a step returned an error, and exit code 1 also when showing the
// box failed. Never returns and never aborts.
[[noreturn]] void RunPreinstaller();

// Ends the run for lack of memory: an expansion's unfinished output is deleted as after a failed
// expansion, the EOutOfMemory box is shown and the exit code is 1. Called where an allocation
// failed and no error can be returned (the allocation functions, the C++ library's); once the run
// is ending already, it ends the process at once with exit code 1.
[[noreturn]] void EndForLackOfMemory();

// True once the run has begun to end, with the report or with the orderly exit.
bool RunIsEnding();

}  // namespace app
