// A test seam inside the real platform backends: makes chosen calls fail on demand and counts
// calls and open files, so that every error path of the callers can be reached.
#pragma once

#include <cstdint>

namespace platform::faults {

enum class Call { CreateFile, ReadFile, WriteFile, FlushFileBuffers, CloseHandle, DeleteFile, Count };

// Makes the `nth` (1-based) next call of `call` fail. For WriteFile and ReadFile a `transfer` of
// 0 or more makes that call succeed but move only `transfer` bytes (a short write or read);
// -1 makes it report failure.
void Inject(Call call, int nth, std::int64_t transfer = -1);

// Removes every injected fault and zeroes the counters.
void Reset();

// Number of calls of `call` since the last Reset.
int Calls(Call call);

// Number of files currently open through CreateFile.
int OpenFiles();

}  // namespace platform::faults
