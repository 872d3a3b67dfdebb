// The Windows headers for the Win32 backend, without the A/W macros that would rename the
// platform interface's functions (CreateFile, MessageBox, ...) in the files that include both.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// Need the declarations of windows.h.
#include <sddl.h>
#include <shellapi.h>

#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef FindResource
#undef GetFileAttributes
#undef GetModuleFileName
#undef MessageBox
#undef ShellExecute
