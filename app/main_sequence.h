// The main sequence: the whole run of the pre-installer from the title to the launch.
#pragma once

#include <string>

#include "bundle/bundle_table.h"
#include "platform/errors.h"

namespace app {

// The run's paths, set by the sequence and kept for the rest of the run.
extern std::string WorkFolder;  // the temporary-files folder + "Inst-Setup_Zandro", no delimiter
extern std::string SetupPath;   // the expanded setup program in the work folder

inline constexpr const char* kTitle = "Setup_Zandro";
inline constexpr const char* kFolderPrefix = "Inst-";
inline constexpr const char* kResourceType = bundle::ResourceType;
inline constexpr const char* kSetupProgram = "Setup.exe";
inline constexpr const char* kCompressedSetupProgram = "Setup.ex_";  // written by bundle row 9
inline constexpr const char* kLaunchVerb = "open";

// Runs every step once, in order. Returns the first error of a step, EOSError when the system names
// no temporary folder or the shell cannot start Setup.exe, or no error.
platform::Error RunMainSequence();

}  // namespace app
