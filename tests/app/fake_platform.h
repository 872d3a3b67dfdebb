// A recording fake of the platform layer: every call is logged in order as one line, folders
// and resources are what the test puts in, files are kept in memory, and the Nth call of any kind
// can be made to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fake_platform {

// The kinds of platform call that can fail, each with the failure the real call reports.
enum class Call {
  GetFileAttributes,  // InvalidFileAttributes
  CreateDirectory,    // false, no folder made
  LockWorkFolder,     // false: the wait ran out
  FindResource,       // no resource
  LoadResource,       // not loaded
  CreateFile,         // InvalidHandle
  ReadFile,           // false
  WriteFile,          // false
  FlushFileBuffers,   // false
  CloseHandle,        // false, the handle released all the same
  DeleteFile,         // false, the file stays
  ShellExecute,       // 2 (file not found)
  GetModuleFileName,  // an empty name
  Count
};
const char* CallName(Call call);

struct Fault {
  Call call = Call::Count;  // Count: none
  int nth = 0;              // 1-based count of that kind's calls
  // For ReadFile and WriteFile, 0 or more: the call succeeds but moves at most this many bytes.
  std::int64_t transfer = -1;
  bool onward = false;  // the fault holds for every later call of that kind as well
};

struct State {
  std::vector<std::string> log;      // "CreateDirectory /t/a", "FindResource Test1 FILE", ...
  std::string tempFolder = "/tmp/";  // what GetTempFolderPath gives
  std::set<std::string> folders;     // existing folders
  std::set<std::string> plainFiles;  // existing plain files (GetFileAttributes only)
  std::map<std::string, std::string> resources;  // name (any case) -> bytes, all of type FILE
  std::set<std::string> damagedRows;  // resources whose stored digest their bytes do not give
  std::map<std::string, std::string> files;  // files written through CreateFile/WriteFile
  std::string moduleFileName = "/opt/preinstaller";
  bool failCreateFile = false;
  Fault fault;                                   // the one injected fault
  std::map<Call, int> calls;                     // calls of each kind so far
  std::optional<std::string> launched;           // the started program's bytes at the launch
  std::function<void(int exitCode)> beforeExit;  // runs in ExitProcess, before the process ends
  std::string workFolderRefusal;                 // what DescribeWorkFolderRefusal gives
};

// Empties the log and the files and restores the defaults.
State& Reset();
State& Get();

// The log lines that start with `prefix`.
std::vector<std::string> Lines(const std::string& prefix);

// Files opened through CreateFile and not closed.
std::size_t OpenFiles();

// True while a call of the fake runs: what it allocates is its own bookkeeping, not the caller's.
bool InFake();

}  // namespace fake_platform
