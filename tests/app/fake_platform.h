// A recording fake of the platform layer: every call is logged in order as one line, folders
// and resources are what the test puts in, and files are kept in memory.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fake_platform {

struct State {
  std::vector<std::string> log;      // "CreateDirectory /t/a", "FindResource Test1 FILE", ...
  std::string tempFolder = "/tmp/";  // what GetTempFolderPath gives
  std::set<std::string> folders;     // existing folders
  std::set<std::string> plainFiles;  // existing plain files (GetFileAttributes only)
  std::map<std::string, std::string> resources;  // name (any case) -> bytes, all of type FILE
  std::map<std::string, std::string> files;      // files written through CreateFile/WriteFile
  std::string moduleFileName = "/opt/preinstaller";
  bool failCreateFile = false;
};

// Empties the log and the files and restores the defaults.
State& Reset();
State& Get();

// The log lines that start with `prefix`.
std::vector<std::string> Lines(const std::string& prefix);

}  // namespace fake_platform
