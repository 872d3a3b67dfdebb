// The steps of the run in their fixed order; the only results looked at are the errors raised.
#include "app/main_sequence.h"

#include "app/bundle_table.h"
#include "app/expansion_step.h"
#include "app/extract_resource.h"
#include "app/path_helpers.h"
#include "platform/platform.h"

namespace app {

std::string WorkFolder;
std::string SetupPath;

void RunMainSequence() {
  platform::SetApplicationTitle(kTitle);
  std::string scratch = GetTempFolder();
  // The temporary folder ends with its delimiter already: a plain concatenation.
  WorkFolder = scratch + kFolderPrefix + kTitle;
  platform::UseWorkFolder(WorkFolder);
  CreateFolderPath(WorkFolder);

  for (const BundleRow& row : BundleTable) {
    scratch = AddBackslash(WorkFolder) + row.FileName;
    ExtractResource(kResourceType, row.ResourceName, scratch);
  }

  // Setup.ex_, which row 9 has just written, becomes Setup.exe; a failure does not stop the run.
  RunExpansionStep();

  SetupPath = AddBackslash(WorkFolder) + kSetupProgram;
  // Neither the result nor the started program is waited for.
  platform::ShellExecute(kLaunchVerb, SetupPath, "", WorkFolder, platform::SwShow);
}

}  // namespace app
