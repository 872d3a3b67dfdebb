// The recording fake behind platform.h for the tests of app/.
#include "tests/app/fake_platform.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "bundle/digest/crc32c.h"
#include "platform/platform.h"

namespace fake_platform {
namespace {

// The single state behind all calls. Tests hold references to it from Reset() or Get(), and these
// stay valid because Reset() assigns to the object in place.
State state;
// This map and the two after it share their keys: CreateFile adds a handle to all three and
// CloseHandle removes it from all three. SharingConflict relies on that when it looks up a share
// mode with at().
std::map<platform::FileHandle, std::string> openFiles;      // handle -> file name
std::map<platform::FileHandle, std::size_t> readPositions;  // handle -> next byte to read
std::map<platform::FileHandle, std::uint32_t> shareModes;   // handle -> share mode of its open
// Reset() does not rewind this, so a handle from before a reset is never given out again and is
// refused as unknown.
platform::FileHandle nextHandle = 1;
// A count and not a flag, because calls can nest: the hook that ExitProcess runs may call the fake
// again.
int depth = 0;  // calls of the fake under way

// Marks a call of the fake for its whole length, and counts it against the injected fault.
class Entered {
 public:
  // Counts the call first, then compares, so nth is 1-based: with nth 2 the first call passes, the
  // second meets the fault and the third passes again unless onward is set. The default fault
  // names Call::Count, which no call passes here, so it matches nothing.
  explicit Entered(Call call) {
    ++depth;
    const int n = ++state.calls[call];
    fault_ = state.fault.call == call &&
             (n == state.fault.nth || (state.fault.onward && n > state.fault.nth));
  }
  // For calls that have no injectable failure: they mark the fake as running but are not counted.
  Entered() { ++depth; }
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;
  ~Entered() { --depth; }
  // True when this call is the one to fail.
  bool Fails() const { return fault_ && state.fault.transfer < 0; }
  // The most bytes this call may move.
  std::uint32_t Limit(std::uint32_t count) const {
    // With a transfer of 100, a request for 65694 bytes is cut to 100 and one for 50 stays 50. The
    // minimum is taken in 64 bits and never exceeds count, so the cast loses nothing.
    return fault_ && state.fault.transfer >= 0
               ? static_cast<std::uint32_t>(std::min<std::int64_t>(count, state.fault.transfer))
               : count;
  }

 private:
  bool fault_ = false;
};

void Log(const std::string& line) {
  state.log.push_back(line);
}

std::string AccessText(std::uint32_t access) {
  std::string text;
  if ((access & platform::GenericRead) != 0) text += "read";
  if ((access & platform::GenericWrite) != 0) text += text.empty() ? "write" : "|write";
  // Bits other than read and write add the whole access value as a number, not just the remainder,
  // and an access of 0 is logged as "0" so that the field is never empty.
  if ((access & ~(platform::GenericRead | platform::GenericWrite)) != 0 || text.empty()) {
    text += (text.empty() ? "" : "|") + std::to_string(access);
  }
  return text;
}

std::string DispositionText(std::uint32_t disposition) {
  switch (disposition) {
    case platform::CreateAlways:
      return "create-always";
    case platform::OpenExisting:
      return "open-existing";
    default:
      return "disposition " + std::to_string(disposition);
  }
}

// Whether an open of `name` with `shareMode` conflicts with one already open: as on Windows, a
// file open without sharing admits no second open, and an open without sharing needs the file
// closed everywhere else.
bool SharingConflict(const std::string& name, std::uint32_t shareMode) {
  // Names are compared exactly, case included. Two opens of one file go together only when both
  // have a nonzero share mode.
  for (const auto& [handle, open] : openFiles) {
    if (open == name && (shareMode == 0 || shareModes.at(handle) == 0)) return true;
  }
  return false;
}

}  // namespace

State& Reset() {
  // Also clears the injected fault and the call counts, so a test sets its fault after the reset.
  state = State();
  openFiles.clear();
  readPositions.clear();
  shareModes.clear();
  return state;
}

State& Get() {
  return state;
}

std::vector<std::string> Lines(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : state.log) {
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  }
  return lines;
}

std::size_t OpenFiles() {
  return openFiles.size();
}

bool InFake() {
  return depth > 0;
}

const char* CallName(Call call) {
  static const char* const names[] = {"GetFileAttributes", "CreateDirectory", "LockWorkFolder",
                                      "FindResource",      "LoadResource",    "CreateFile",
                                      "ReadFile",          "WriteFile",       "FlushFileBuffers",
                                      "CloseHandle",       "DeleteFile",      "ShellExecute",
                                      "GetModuleFileName"};
  static_assert(std::size(names) == static_cast<std::size_t>(Call::Count));
  return call < Call::Count ? names[static_cast<std::size_t>(call)] : "none";
}

}  // namespace fake_platform

namespace platform {

using fake_platform::Call;
using fake_platform::Entered;
using fake_platform::state;

// What a ResourceHandle points to. It carries just the stored name; LockResource and
// SizeofResource use that to look up the bytes.
struct ResourceEntry {
  std::string name;
};

namespace {
// One slot for all lookups: the next successful FindResource overwrites it, and an earlier handle
// then refers to the new resource. Size and bytes must be taken before another lookup.
ResourceEntry found;
}

std::string GetTempFolderPath() {
  const Entered entered;
  fake_platform::Log("GetTempFolderPath");
  return state.tempFolder;
}

std::uint32_t GetFileAttributes(const std::string& path) {
  const Entered entered(Call::GetFileAttributes);
  fake_platform::Log("GetFileAttributes " + path);
  if (entered.Fails()) return InvalidFileAttributes;
  // Only the two sets are consulted, so a file made through CreateFile does not show up here.
  if (state.folders.count(path) != 0) return FileAttributeDirectory;
  if (state.plainFiles.count(path) != 0) return FileAttributeNormal;
  return InvalidFileAttributes;
}

bool CreateDirectory(const std::string& path) {
  const Entered entered(Call::CreateDirectory);
  fake_platform::Log("CreateDirectory " + path);
  if (entered.Fails() || state.plainFiles.count(path) != 0) return false;
  // False for a folder that already exists, as on Windows. A missing parent is not checked.
  return state.folders.insert(path).second;
}

std::string DescribeWorkFolderRefusal() {
  return state.workFolderRefusal;
}

void UseWorkFolder(const std::string& path) {
  const Entered entered;
  fake_platform::Log("UseWorkFolder " + path);
}

bool LockWorkFolder(const std::string& path) {
  const Entered entered(Call::LockWorkFolder);
  fake_platform::Log("LockWorkFolder " + path);
  return !entered.Fails();
}

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  const Entered entered(Call::FindResource);
  fake_platform::Log("FindResource " + name + " " + type);
  if (entered.Fails() || ::strcasecmp(type.c_str(), "FILE") != 0) return nullptr;
  for (const auto& [stored, bytes] : state.resources) {
    if (::strcasecmp(stored.c_str(), name.c_str()) == 0) {
      // Keeps the stored spelling, not the caller's, because the later lookups in the map are
      // exact: a search for "Test1" may find "TEST1".
      found.name = stored;
      return &found;
    }
  }
  return nullptr;
}

Error DescribeResourceRefusal(const std::string&) {
  return {};  // the fake's resources are always there to be looked in
}

bool FindResourceDigest(const std::string& name, std::uint32_t& digest) {
  const Entered entered;
  for (const auto& [stored, bytes] : state.resources) {
    if (::strcasecmp(stored.c_str(), name.c_str()) != 0) continue;
    digest = bundle::digest::Crc32c(bytes.data(), bytes.size()) ^
             (state.damagedRows.count(stored) != 0 ? 1 : 0);
    return true;
  }
  return false;
}

const void* LoadResource(ResourceHandle resource) {
  const Entered entered(Call::LoadResource);
  // The loaded resource is the handle itself, which LockResource casts back.
  return entered.Fails() ? nullptr : resource;
}

const void* LockResource(const void* loaded) {
  const Entered entered;
  return loaded == nullptr
             ? nullptr
             : state.resources[static_cast<const ResourceEntry*>(loaded)->name].data();
}

std::uint32_t SizeofResource(ResourceHandle resource) {
  const Entered entered;
  return resource == nullptr ? 0
                             : static_cast<std::uint32_t>(state.resources[resource->name].size());
}

FileHandle CreateFile(const std::string& name, std::uint32_t access, std::uint32_t shareMode,
                      std::uint32_t disposition, std::uint32_t) {
  const Entered entered(Call::CreateFile);
  // Logged before any check, so refused opens appear in the log too.
  fake_platform::Log("CreateFile " + name + " " + fake_platform::AccessText(access) + " share " +
                     std::to_string(shareMode) + " " + fake_platform::DispositionText(disposition));
  if (entered.Fails() || state.failCreateFile) return InvalidHandle;
  if (disposition != OpenExisting && disposition != CreateAlways) return InvalidHandle;
  if (disposition == OpenExisting && state.files.count(name) == 0) return InvalidHandle;
  // Has to be settled before the file is emptied below, so that a refused create-always leaves the
  // old content alone.
  if (fake_platform::SharingConflict(name, shareMode)) {
    return InvalidHandle;
  }
  const FileHandle handle = fake_platform::nextHandle++;
  fake_platform::openFiles[handle] = name;
  fake_platform::readPositions[handle] = 0;
  fake_platform::shareModes[handle] = shareMode;
  // Empties an existing file or adds a new, empty one; either way the name is in the map
  // afterwards and a later open-existing finds it.
  if (disposition != OpenExisting) state.files[name].clear();
  return handle;
}

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  const Entered entered(Call::ReadFile);
  done = 0;
  const auto it = fake_platform::openFiles.find(file);
  if (entered.Fails() || it == fake_platform::openFiles.end()) return false;
  const std::string& data = state.files[it->second];
  std::size_t& pos = fake_platform::readPositions[file];
  // The smallest of the request, the injected limit and what is left: at position 65536 of a 70000
  // byte file, a request for 65536 gives 4464. At the end of the file it gives 0 and the call
  // still succeeds, as on Windows.
  const std::size_t n =
      std::min<std::size_t>(entered.Limit(count), data.size() - std::min(pos, data.size()));
  data.copy(static_cast<char*>(buffer), n, pos);
  pos += n;
  done = static_cast<std::uint32_t>(n);
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  const Entered entered(Call::WriteFile);
  // Logs the size asked for; a shortened write shows only in `done` and in the file.
  fake_platform::Log("WriteFile " + std::to_string(count));
  done = 0;
  const auto it = fake_platform::openFiles.find(file);
  // Windows refuses a buffer it cannot read.
  if (entered.Fails() || it == fake_platform::openFiles.end() || (buffer == nullptr && count > 0)) {
    return false;
  }
  const std::uint32_t n = entered.Limit(count);
  // Writes go to the end of the file, with no position kept for them.
  state.files[it->second].append(static_cast<const char*>(buffer), n);
  done = n;
  return true;
}

bool FlushFileBuffers(FileHandle file) {
  const Entered entered(Call::FlushFileBuffers);
  return !entered.Fails() && fake_platform::openFiles.count(file) != 0;
}

bool CloseHandle(FileHandle file) {
  const Entered entered(Call::CloseHandle);
  fake_platform::Log("CloseHandle");
  fake_platform::readPositions.erase(file);
  fake_platform::shareModes.erase(file);
  // The erase stands first so that it happens even when the fault makes the call fail: the handle
  // is gone either way and must not be closed again.
  return fake_platform::openFiles.erase(file) != 0 && !entered.Fails();
}

void DeleteOnInterruption(FileHandle, const std::string& name) {
  // No Entered here, so InFake() does not claim this allocation for the fake, and an allocation
  // failure can strike the caller at this point.
  fake_platform::Log("DeleteOnInterruption " + name);
}

void KeepOnInterruption() {
  // Raises nothing, as the real one: the log entry is dropped when memory has run out.
  try {
    fake_platform::Log("KeepOnInterruption");
  } catch (...) {
  }
}

bool DeleteFile(const std::string& name) {
  const Entered entered(Call::DeleteFile);
  fake_platform::Log("DeleteFile " + name);
  if (entered.Fails()) return false;
  // As on Windows, a file that is open without sharing cannot be deleted.
  for (const auto& [handle, open] : fake_platform::openFiles) {
    if (open == name) return false;
  }
  return state.files.erase(name) != 0;
}

std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand) {
  const Entered entered(Call::ShellExecute);
  fake_platform::Log("ShellExecute " + verb + "|" + file + "|" + parameters + "|" + directory +
                     "|" + std::to_string(showCommand));
  const auto it = state.files.find(file);
  if (entered.Fails() || it == state.files.end()) return 2;  // ERROR_FILE_NOT_FOUND
  // A copy taken at the launch, so deleting or rewriting the file afterwards does not change what
  // the test sees.
  state.launched = it->second;
  // ShellExecute reports success by a value above 32.
  return 42;
}

void MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  const Entered entered;
  // The caption comes before the text, unlike the parameters, and the style ends the line as a
  // decimal number.
  fake_platform::Log("MessageBox " + caption + "|" + text + "|" + std::to_string(style));
}

void SetApplicationTitle(const std::string& title) {
  const Entered entered;
  fake_platform::Log("SetApplicationTitle " + title);
}

std::string GetModuleFileName() {
  const Entered entered(Call::GetModuleFileName);
  return entered.Fails() ? std::string() : state.moduleFileName;
}

void ExitProcess(int exitCode) {
  {
    const Entered entered;
    // Runs while the fake counts as entered, so what the hook allocates is not taken for the
    // caller's.
    if (state.beforeExit) state.beforeExit(exitCode);
  }
  // Ends the process at once, without destructors or exit handlers, so whatever a test wants to
  // know must be passed on by the hook.
  std::_Exit(exitCode);
}

}  // namespace platform
