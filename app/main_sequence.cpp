// The steps of the run in their fixed order; the only results looked at are the errors returned.
#include "app/main_sequence.h"

#include "app/expansion_step.h"
#include "app/extract_resource.h"
#include "app/path_helpers.h"
#include "bundle/bundle_table.h"
#include "platform/errors.h"
#include "platform/platform.h"

namespace app {

std::string WorkFolder;
std::string SetupPath;

platform::Error RunMainSequence() {
  platform::SetApplicationTitle(kTitle);
  std::string scratch = GetTempFolder();
  if (scratch.empty()) return {platform::EOSError, platform::kNoTempFolderMessage};
  // The temporary folder ends with its delimiter already: a plain concatenation.
  WorkFolder = scratch + kFolderPrefix + kTitle;
  platform::UseWorkFolder(WorkFolder);
  CreateFolderPath(WorkFolder);
  // A second run started meanwhile waits until this one has launched (at most 30 seconds; then
  // it goes on without the lock) and then does what a later run does.
  platform::LockWorkFolder(WorkFolder);

  for (const bundle::BundleRow& row : bundle::BundleTable) {
    scratch = AddBackslash(WorkFolder) + row.FileName;
    if (platform::Error error = ExtractResource(kResourceType, row.ResourceName, scratch)) {
      return error;
    }
  }

  // Setup.ex_, which row 9 has just written, becomes Setup.exe; a failure does not stop the run.
  const bool launchable = RunExpansionStep();

  SetupPath = AddBackslash(WorkFolder) + kSetupProgram;
  // Nothing waits for the started program. A launch that fails (no Setup.exe after a failed
  // expansion, a file that is no program) is reported: without it the user would see nothing
  // happen at all. An old Setup.exe that the expansion could not replace is launched as it is;
  // the unfinished output of a failed expansion never is.
  constexpr std::intptr_t kLastShellError = 32;
  const bool started = launchable && platform::ShellExecute(kLaunchVerb, SetupPath, "", WorkFolder,
                                                            platform::SwShow) > kLastShellError;
  if (!started) return {platform::EOSError, platform::CannotStartMessage(SetupPath)};
  return {};
}

}  // namespace app
