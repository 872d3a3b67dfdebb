// The expansion step: names the two files for the expansion and runs it once.
#include "app/expansion_step.h"

#include "app/main_sequence.h"
#include "app/path_helpers.h"
#include "expand/expansion_state.h"
#include "expand/file_expansion.h"

namespace app {

bool RunExpansionStep() {
  expand::InFileName = AddBackslash(WorkFolder) + kCompressedSetupProgram;
  expand::OutFileName = AddBackslash(WorkFolder) + kSetupProgram;
  expand::ExpandFile();
  return !expand::OutputIncomplete;
}

}  // namespace app
