// Test seams of the POSIX backend, present in builds with tests only (PREINSTALLER_TEST_HOOKS):
// a test acts there at the moment a racing process would. The programs carry no seam.
#pragma once

namespace platform::posix::seams {

#ifdef PREINSTALLER_TEST_HOOKS

// Runs between the check of a file's name (whether it exists, what it is) and the open that
// follows it, with the folder descriptor and the name relative to it; a test plants a link or a
// file there. Null, the default: nothing runs.
using NameCheckedHook = void (*)(int dir, const char* name);
void SetNameCheckedHook(NameCheckedHook hook);

// Used by the backend only.
void NameChecked(int dir, const char* name);

#else

inline void NameChecked(int, const char*) {}

#endif

}  // namespace platform::posix::seams
