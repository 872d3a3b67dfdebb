// The one interface through which app/ and expand/ reach the operating system. Each call has the
// meaning of the Windows call it is named after; platform/posix/ and platform/win32/ implement it.
// Strings are 8-bit text: on Windows UTF-8, which the Win32 backend converts to the UTF-16 of the
// system's wide calls, so that every name reaches the system as it is, whatever the code page.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/path_delimiter.h"  // PathDelimiter, IsPathSeparator

namespace platform {

// ---- Paths -------------------------------------------------------------------------------------

// The user's temporary-files folder, ending with one PathDelimiter (GetTempPathW); empty when the
// system names none, which the caller reports as EOSError with kNoTempFolderMessage (errors.h).
std::string GetTempFolderPath();

// ---- Folders -----------------------------------------------------------------------------------

inline constexpr std::uint32_t InvalidFileAttributes = 0xFFFFFFFF;
inline constexpr std::uint32_t FileAttributeReadOnly = 0x01;
inline constexpr std::uint32_t FileAttributeDirectory = 0x10;
inline constexpr std::uint32_t FileAttributeNormal = 0x80;

// Attributes of the file or folder `path`, or InvalidFileAttributes (GetFileAttributesW).
std::uint32_t GetFileAttributes(const std::string& path);

// Creates one folder; its parent must exist. False on failure (CreateDirectoryW).
bool CreateDirectory(const std::string& path);

// Names the work folder of the run before it is created. The POSIX backend makes it private:
// CreateDirectory gives this one folder mode 0700, and the first file opened or deleted in it
// checks it (a real folder, not a link, owned by the user, writable by no one else) and from then
// on every file of it is reached relative to that checked folder, never through a link. A folder
// failing the check counts as not made: its files cannot be created. Does nothing on Windows,
// where the temporary folder is the user's own.
void UseWorkFolder(const std::string& path);

// Why the work folder failed its check, as a German sentence that names the folder (a link, a
// folder of another user, one that others may write), for the error report of the first file
// that could not be created in it; empty while no check has failed for such a cause, and always
// on Windows.
std::string DescribeWorkFolderRefusal();

// Holds the work folder `path` for this run alone until the process ends: a second run started
// meanwhile waits here, at most 30 seconds, until the first has ended (after its launch or its
// error box), so that two starts at once never write the same files together. False when the
// wait ran out or no lock could be had; the run then goes on without it. Raises nothing. On
// POSIX an exclusive flock on a lock file of the work folder named by UseWorkFolder (".lock",
// mode 0600, never inherited by a started program); on Windows a mutex of the session's "Local"
// namespace whose name is derived from the path.
bool LockWorkFolder(const std::string& path);

// ---- Resources of the own module ---------------------------------------------------------------

struct ResourceEntry;
using ResourceHandle = const ResourceEntry*;

// The resource of that name and type, names compared without regard to case; null when the
// module holds none (FindResourceW).
ResourceHandle FindResource(const std::string& name, const std::string& type);
// A loaded resource, or null (LoadResource).
const void* LoadResource(ResourceHandle resource);
// The resource's bytes where the module keeps them: read-only, never copied (LockResource).
const void* LockResource(const void* loaded);
// The resource's size in bytes (SizeofResource).
std::uint32_t SizeofResource(ResourceHandle resource);
// The CRC-32C (bundle/digest/crc32c.h) that the bundle stores for its row `name` beside it, names
// compared without regard to case: true and `digest` set when one is stored; false when the
// module holds none for it, or its table of digests is damaged. No Windows call of its own: the
// Windows backend reads the resource PREINSTALLER/DIGESTS, the POSIX one the ELF section's entry.
bool FindResourceDigest(const std::string& name, std::uint32_t& digest);

// Why FindResource found no resource `name` when the module's own file could not be read for
// its resources: EResNotFound naming `name` and the cause (the file unreadable or damaged), or
// EOutOfMemory when it could not be mapped for lack of memory. No error when the file was read
// and simply holds no such resource, and always on Windows.
Error DescribeResourceRefusal(const std::string& name);

// ---- Files -------------------------------------------------------------------------------------

// A file handle: 0 means "none" to the callers and is never returned; a failed open is negative.
using FileHandle = std::int32_t;
inline constexpr FileHandle InvalidHandle = -1;

inline constexpr std::uint32_t GenericRead = 0x80000000;
inline constexpr std::uint32_t GenericWrite = 0x40000000;
inline constexpr std::uint32_t CreateAlways = 2;
inline constexpr std::uint32_t OpenExisting = 3;

// Opens or creates `name` (CreateFileW, no security attributes, no template). Share mode 0 means
// that no other open of the file, in this process or another, succeeds while this one lasts.
FileHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                      std::uint32_t disposition, std::uint32_t attributes);
// One read of up to `count` bytes; `done` is the number read (0 at the end). False on failure.
bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done);
// One write of `count` bytes; `done` is the number written. False on failure.
bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done);
bool FlushFileBuffers(FileHandle file);
bool CloseHandle(FileHandle file);
// Deletes a file; refuses anything that is not a plain file (DeleteFileW).
bool DeleteFile(const std::string& name);

// From this call until KeepOnInterruption, a signal from outside that ends the process (hang-up,
// interrupt, quit, termination and the like, at its default disposition) first deletes `name`, the
// file just created or emptied and open as `file`, if the name still holds that file; the process
// then ends by that signal. For one unfinished output at a time, which a run ended from outside
// must not leave behind. Neither call raises. Nothing happens on Windows, where a GUI process is
// ended by TerminateProcess, which runs none of its code.
void DeleteOnInterruption(FileHandle file, const std::string& name);
void KeepOnInterruption();

// ---- Processes and the user --------------------------------------------------------------------

inline constexpr int SwShow = 5;

// Asks the shell to open `file` with `verb` (ShellExecuteW with owner 0). A result above 32 means
// success, 32 or less failure. Only a regular file is opened: a folder, a device or anything
// else of that name fails without the shell being asked. Nothing waits for the started program.
std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand);

inline constexpr std::uint32_t MbOk = 0x0000;
inline constexpr std::uint32_t MbIconStop = 0x0010;
inline constexpr std::uint32_t MbTaskModal = 0x2000;

// Shows a message box with owner 0 (MessageBoxW) and returns when it is closed.
void MessageBox(const std::string& text, const std::string& caption, std::uint32_t style);

// Sets the application's title: the caption of the process's taskbar entry.
void SetApplicationTitle(const std::string& title);

// The full file name of the own executable (GetModuleFileNameW).
std::string GetModuleFileName();

// Ends the process through the orderly exit (exit procedures run, the application window goes).
[[noreturn]] void ExitProcess(int exitCode);

}  // namespace platform
