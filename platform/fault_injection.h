// A test seam inside the real platform backends: makes chosen calls fail on demand and counts
// calls and open files, so that every error path of the callers can be reached. It exists only in
// builds with tests (PREINSTALLER_TEST_HOOKS); elsewhere the backends' calls of Enter, FileOpened
// and FileClosed are empty inline functions, and the programs carry no seam.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::faults {

enum class Call {
  CreateFile,
  ReadFile,
  WriteFile,
  FlushFileBuffers,
  CloseHandle,
  DeleteFile,
  Count
};

#ifdef PREINSTALLER_TEST_HOOKS

// Makes the `nth` (1-based) next call of `call` fail. For WriteFile and ReadFile a `transfer` of
// 0 or more makes that call succeed but move only `transfer` bytes (a short write or read);
// -1 makes it report failure.
void Inject(Call call, int nth, std::int64_t transfer = -1);

// Removes every injected fault and zeroes the call counters. The count of open files is a fact
// about the process, not a counter, and stays.
void Reset();

// Number of calls of `call` since the last Reset.
int Calls(Call call);

// Number of files currently open through CreateFile.
int OpenFiles();

// ---- Used by the backends only -----------------------------------------------------------------

// Counts one call of `call` and returns the transfer of the fault injected for it, if one is due
// (-1: the call fails; 0 or more: it moves at most that many bytes).
std::optional<std::int64_t> Enter(Call call);

// Keep the count behind OpenFiles: one call per successful CreateFile and per closed handle.
void FileOpened();
void FileClosed();

#else

inline std::optional<std::int64_t> Enter(Call) {
  return std::nullopt;
}
inline void FileOpened() {}
inline void FileClosed() {}

#endif

}  // namespace platform::faults
