// The Windows side of hzl's file handling: handles, CREATE_NEW temporaries, MoveFileEx with or
// without replacing, the own program's name, and a console control handler that removes the
// temporary when Ctrl+C or a closed console ends the run. Names are UTF-8 here and UTF-16 at every
// system call, so that a name outside the code page reaches its own file, never a look-alike.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>

#include "platform/path_delimiter.h"
#include "platform/text/utf16.h"
#include "tools/files/file_error.h"
#include "tools/files/system_file.h"

namespace hzl {
namespace {

using platform::text::WideText;

// A name for the system's wide calls (platform/text/utf16.h); hzl reports lack of memory as it
// does everywhere, by std::bad_alloc.
WideText SystemName(const std::string& name) {
  WideText wide = platform::text::SystemName(name);
  if (wide.OutOfMemory()) throw std::bad_alloc();
  return wide;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
  std::string utf8(platform::text::Utf8Length(text, length), '\0');
  platform::text::WriteUtf8(text, length, utf8.data());
  return utf8;
}

// The reasons POSIX gives for the common failures, so that both systems word them alike; the
// system's own text for the rest.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    default:
      break;
  }
  // The system's own words in UTF-16, so that the line they end is UTF-8 throughout.
  wchar_t text[256] = {};
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, text, sizeof text / sizeof text[0], nullptr);
  std::string reason = Utf8FromWide(text, n);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

HANDLE H(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::uint64_t Ticks(const FILETIME& t) {
  return std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime;
}

FILETIME FileTime(std::int64_t seconds, std::uint32_t nanoseconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds) * 10000000 + nanoseconds / 100;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

FileInfo InfoOf(HANDLE h) {
  FileInfo info;
  if (GetFileType(h) != FILE_TYPE_DISK) {
    info.kind = FileKind::Other;
    return info;
  }
  BY_HANDLE_FILE_INFORMATION d;
  if (!GetFileInformationByHandle(h, &d)) {
    info.kind = FileKind::Other;
    return info;
  }
  if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    info.kind = FileKind::Symlink;
  } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    info.kind = FileKind::Directory;
  } else {
    info.kind = FileKind::Regular;
  }
  info.device = d.dwVolumeSerialNumber;
  info.file = std::uint64_t{d.nFileIndexHigh} << 32 | d.nFileIndexLow;
  info.mode = (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  const std::uint64_t modified = Ticks(d.ftLastWriteTime), accessed = Ticks(d.ftLastAccessTime);
  info.modifiedSeconds = static_cast<std::int64_t>(modified / 10000000);
  info.modifiedNanoseconds = static_cast<std::uint32_t>(modified % 10000000 * 100);
  info.accessedSeconds = static_cast<std::int64_t>(accessed / 10000000);
  info.accessedNanoseconds = static_cast<std::uint32_t>(accessed % 10000000 * 100);
  info.size = std::uint64_t{d.nFileSizeHigh} << 32 | d.nFileSizeLow;
  info.hasTimes = info.kind == FileKind::Regular;
  return info;
}

// The temporary that Ctrl+C must not leave behind, in UTF-16 ready for the call. The handler runs
// on a thread of its own; the file is open with FILE_SHARE_DELETE, so deleting it there removes it
// once the process ends.
wchar_t armedPath[MAX_PATH * 4];
std::atomic<bool> armed{false};

// While an EndingSignalsHeld lives, `holding` is Held; the handler makes it HeldAndInterrupted and
// waits for `cleanedUp`, which the hold sets once the step has cleaned up, before the default
// handler ends the process.
enum Hold : int { NotHeld, Held, HeldAndInterrupted };
std::atomic<int> holding{NotHeld};
HANDLE cleanedUp = nullptr;

BOOL WINAPI OnControl(DWORD) {
  int expected = Held;
  if (holding.compare_exchange_strong(expected, HeldAndInterrupted)) {
    WaitForSingleObject(cleanedUp, INFINITE);
  }
  if (armed.load()) DeleteFileW(armedPath);
  return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

FileInfo WithCurrentTimes(FileInfo info) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime;
  info.modifiedSeconds = info.accessedSeconds = static_cast<std::int64_t>(ticks / 10000000);
  info.modifiedNanoseconds = info.accessedNanoseconds =
      static_cast<std::uint32_t>(ticks % 10000000 * 100);
  info.hasTimes = true;
  info.hasOwner = false;
  return info;
}

namespace {

// What `name` is, opened with `flags` for no access; kind Missing when nothing has that name.
FileInfo InfoByName(const std::string& name, DWORD flags) {
  const HANDLE h = CreateFileW(SystemName(name).c_str(), 0,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    throw FileError(name, Reason(error));
  }
  const FileInfo info = InfoOf(h);
  CloseHandle(h);
  return info;
}

}  // namespace

FileInfo LinkInfo(const std::string& name) {
  return InfoByName(name, FILE_FLAG_OPEN_REPARSE_POINT);
}

FileInfo FollowedInfo(const std::string& name) {
  return InfoByName(name, 0);
}

void CreateFolder(const std::string& name) {
  if (!CreateDirectoryW(SystemName(name).c_str(), nullptr)) {
    throw FileError(name, "cannot create the folder: " + Reason(GetLastError()));
  }
}

std::vector<std::string> ListFolder(const std::string& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(SystemName(folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    throw FileError(folder, "cannot be listed: " + Reason(GetLastError()));
  }
  std::vector<std::string> names;
  do {
    const std::string name = Utf8FromWide(found.cFileName, std::wcslen(found.cFileName));
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  const DWORD error = GetLastError();
  FindClose(h);
  if (error != ERROR_NO_MORE_FILES) throw FileError(folder, "cannot be listed: " + Reason(error));
  return names;
}

void SystemFile::CloseIfOwned() noexcept {
  if (owned_ && handle_ != -1) CloseHandle(H(handle_));
}

SystemFile SystemFile::OpenToRead(const std::string& name) {
  const auto wide = SystemName(name);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw FileError(name, "is a directory");
  }
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError(name, Reason(GetLastError()));
  SystemFile file(reinterpret_cast<std::intptr_t>(h), name, true);
  if (file.Info().kind != FileKind::Regular) throw FileError(name, "is not a regular file");
  return file;
}

SystemFile SystemFile::StandardInput() {
  return SystemFile(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_INPUT_HANDLE)),
                    "standard input", false);
}

SystemFile SystemFile::StandardOutput() {
  return SystemFile(reinterpret_cast<std::intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)),
                    "standard output", false);
}

SystemFile SystemFile::AnonymousTemporary(const std::string& name) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) throw FileError(name, "no temporary-files folder");
  const std::string folderName = Utf8FromWide(folder, length);
  wchar_t path[MAX_PATH + 1];
  if (GetTempFileNameW(folder, L"hzl", 0, path) == 0) {
    throw FileError(
        name, "cannot make a temporary file in " + folderName + ": " + Reason(GetLastError()));
  }
  // Deleted when the handle goes, also when the process is ended.
  const HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    DeleteFileW(path);
    throw FileError(name, "cannot make a temporary file in " + folderName + ": " + Reason(error));
  }
  return SystemFile(reinterpret_cast<std::intptr_t>(h),
                    "the temporary file for " + name + " in " + folderName, true);
}

void SystemFile::Rewind() {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(H(handle_), start, nullptr, FILE_BEGIN)) {
    throw FileError(name_, Reason(GetLastError()));
  }
}

std::optional<std::uint64_t> SystemFile::RewritablePosition() const {
  LARGE_INTEGER none{}, at{};
  if (Info().kind != FileKind::Regular || !SetFilePointerEx(H(handle_), none, &at, FILE_CURRENT)) {
    return {};
  }
  return static_cast<std::uint64_t>(at.QuadPart);
}

void SystemFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
  LARGE_INTEGER none{}, saved{}, to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(H(handle_), none, &saved, FILE_CURRENT) ||
      !SetFilePointerEx(H(handle_), to, nullptr, FILE_BEGIN)) {
    throw FileError(name_, "write failed: " + Reason(GetLastError()));
  }
  Write(buffer, size);
  if (!SetFilePointerEx(H(handle_), saved, nullptr, FILE_BEGIN)) {
    throw FileError(name_, "write failed: " + Reason(GetLastError()));
  }
}

std::size_t SystemFile::Read(void* buffer, std::size_t size) {
  DWORD done = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!ReadFile(H(handle_), buffer, want, &done, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;  // the end of a pipe
    throw FileError(name_, "read failed: " + Reason(error));
  }
  return done;
}

void SystemFile::Write(const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    DWORD done = 0;
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!WriteFile(H(handle_), bytes, want, &done, nullptr)) {
      throw FileError(name_, "write failed: " + Reason(GetLastError()));
    }
    if (done == 0) throw FileError(name_, "write failed: " + Reason(ERROR_DISK_FULL));
    bytes += done;
    size -= done;
  }
}

FileInfo SystemFile::Info() const {
  return InfoOf(H(handle_));
}

bool SystemFile::IsTerminal() const {
  DWORD mode;
  return GetConsoleMode(H(handle_), &mode) != 0;
}

void SystemFile::Sync() {
  if (!FlushFileBuffers(H(handle_))) {
    throw FileError(name_, "sync failed: " + Reason(GetLastError()));
  }
}

void SystemFile::CopyAttributes(const FileInfo& from) {
  // Windows keeps no permission bits of this kind; the times are copied.
  if (!from.hasTimes) return;
  const FILETIME accessed = FileTime(from.accessedSeconds, from.accessedNanoseconds);
  const FILETIME modified = FileTime(from.modifiedSeconds, from.modifiedNanoseconds);
  if (!SetFileTime(H(handle_), nullptr, &accessed, &modified)) {
    throw FileError(name_, "cannot set the times: " + Reason(GetLastError()));
  }
}

void SystemFile::Close() {
  const HANDLE h = H(std::exchange(handle_, -1));
  if (owned_ && !CloseHandle(h)) throw FileError(name_, "write failed: " + Reason(GetLastError()));
}

Temporary::Temporary(const std::string& folder, const std::string& reportAs) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = UnpredictableName(folder, platform::PathDelimiter);
    const auto wide = SystemName(path);
    if (wide.size() >= sizeof armedPath / sizeof armedPath[0]) {
      throw FileError(reportAs, "file name too long");
    }
    // CREATE_NEW fails on any existing name, a link included.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      throw FileError(reportAs, Reason(error));
    }
    armed.store(false);
    std::memcpy(armedPath, wide.c_str(), (wide.size() + 1) * sizeof armedPath[0]);
    armed.store(true);
    path_ = std::move(path);
    file_ = SystemFile(reinterpret_cast<std::intptr_t>(h), reportAs, true);
    return;
  }
  throw FileError(reportAs, "cannot find a free temporary name");
}

void Temporary::Drop() noexcept {
  if (path_.empty()) return;
  file_ = SystemFile();
  // Raises nothing: without memory for the name, the file stays.
  DeleteFileW(platform::text::SystemName(path_).c_str());
  armed.store(false);
  path_.clear();
}

void Temporary::MoveTo(const std::string& name, bool replace) {
  file_.Close();
  if (!MoveFileExW(SystemName(path_).c_str(), SystemName(name).c_str(),
                   replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      throw FileWarning(name, "already exists (use -f to replace it)");
    }
    throw FileError(name, Reason(error));
  }
  armed.store(false);
  path_.clear();
}

struct EndingSignalsHeld::Saved {};

EndingSignalsHeld::EndingSignalsHeld() {
  if (cleanedUp == nullptr) cleanedUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  holding.store(Held);
}

EndingSignalsHeld::~EndingSignalsHeld() {
  int expected = Held;
  if (holding.compare_exchange_strong(expected, NotHeld)) return;
  // The handler waits to end the process: let it, and go no further.
  SetEvent(cleanedUp);
  for (;;) Sleep(INFINITE);
}

bool EndingSignalsHeld::Interrupted() const {
  return holding.load() == HeldAndInterrupted;
}

TemporaryFolder::TemporaryFolder(const std::string& parent, const std::string& reportAs) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = UnpredictableName(parent, platform::PathDelimiter);
    if (CreateDirectoryW(SystemName(path).c_str(), nullptr)) {
      path_ = std::move(path);
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      throw FileError(reportAs, "cannot create a folder beside it: " + Reason(error));
    }
  }
  throw FileError(reportAs, "cannot find a free temporary name");
}

TemporaryFolder::~TemporaryFolder() {
  if (path_.empty()) return;
  for (const std::string& file : files_) {
    DeleteFileW(platform::text::SystemName(JoinPath(path_, file)).c_str());
  }
  RemoveDirectoryW(platform::text::SystemName(path_).c_str());
}

SystemFile TemporaryFolder::NewFile(const std::string& name, const std::string& reportAs) {
  const HANDLE h =
      CreateFileW(SystemName(JoinPath(path_, name)).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw FileError(reportAs, Reason(GetLastError()));
  files_.push_back(name);
  return SystemFile(reinterpret_cast<std::intptr_t>(h), reportAs, true);
}

namespace {

bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(SystemName(from).c_str(), SystemName(to).c_str(), 0) != 0;
}

}  // namespace

void TemporaryFolder::MoveTo(const std::string& name, bool replace) {
  const FileInfo at = LinkInfo(name);
  if (!replace || at.kind == FileKind::Missing) {
    if (!Move(path_, name)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        throw FileWarning(name, "already exists (use -f to replace it)");
      }
      throw FileError(name, Reason(error));
    }
    path_.clear();
    return;
  }
  // A rename never goes over a folder that holds files: the old one is put aside first, under a
  // temporary name of its own, and put back when the new one cannot take its place.
  const std::string aside =
      UnpredictableName(path_.substr(0, path_.find_last_of("/\\")), platform::PathDelimiter);
  if (!Move(name, aside)) throw FileError(name, Reason(GetLastError()));
  if (!Move(path_, name)) {
    const DWORD error = GetLastError();
    Move(aside, name);
    throw FileError(name, Reason(error));
  }
  path_.clear();
  files_.clear();
  try {
    if (at.kind == FileKind::Directory) {
      RemoveFolderOfFiles(aside);
    } else if (!DeleteFileW(SystemName(aside).c_str()) &&
               !RemoveDirectoryW(SystemName(aside).c_str())) {
      throw FileError(aside, "cannot be removed: " + Reason(GetLastError()));
    }
  } catch (const FileError& e) {
    throw FileError(name, std::string("is in place, but what it replaced stays: ") + e.what());
  }
}

void RemoveFolderOfFiles(const std::string& folder) {
  for (const std::string& entry : ListFolder(folder)) {
    const std::string path = JoinPath(folder, entry);
    // A link to a folder is removed as a folder is, the folder it leads to untouched.
    if (!DeleteFileW(SystemName(path).c_str()) && !RemoveDirectoryW(SystemName(path).c_str())) {
      throw FileError(path, "cannot be removed: " + Reason(GetLastError()));
    }
  }
  if (!RemoveDirectoryW(SystemName(folder).c_str())) {
    throw FileError(folder, "cannot be removed: " + Reason(GetLastError()));
  }
}

void SyncFolder(const std::string&) {
  // The rename is recorded by the file system's own journal; there is no folder to flush.
}

// A handle of a closed standard stream is never given to a file that is opened later.
void ReserveStandardStreams() {}

void InstallSignalCleanup() {
  SetConsoleCtrlHandler(OnControl, TRUE);
}

std::string OwnProgramPath() {
  // GetModuleFileNameW fills the whole buffer when the name is cut; grow until it fits.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
    std::vector<wchar_t> buffer(size, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return {};
    if (length < size) return Utf8FromWide(buffer.data(), length);
  }
  return {};
}

}  // namespace hzl
