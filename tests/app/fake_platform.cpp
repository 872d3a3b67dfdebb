// The recording fake behind platform.h for the tests of app/.
#include "tests/app/fake_platform.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"

namespace fake_platform {
namespace {

State state;
std::map<platform::FileHandle, std::string> openFiles;  // handle -> file name
std::map<platform::FileHandle, std::size_t> readPositions;  // handle -> next byte to read
platform::FileHandle nextHandle = 1;

void Log(const std::string& line) {
  state.log.push_back(line);
}

}  // namespace

State& Reset() {
  state = State();
  openFiles.clear();
  readPositions.clear();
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

}  // namespace fake_platform

namespace platform {

using fake_platform::state;

struct ResourceEntry {
  std::string name;
};

namespace {
ResourceEntry found;
}

std::string GetTempFolderPath() {
  fake_platform::Log("GetTempFolderPath");
  return state.tempFolder;
}

std::uint32_t GetFileAttributes(const std::string& path) {
  fake_platform::Log("GetFileAttributes " + path);
  if (state.folders.count(path) != 0) return FileAttributeDirectory;
  if (state.plainFiles.count(path) != 0) return FileAttributeNormal;
  return InvalidFileAttributes;
}

bool CreateDirectory(const std::string& path) {
  fake_platform::Log("CreateDirectory " + path);
  if (state.plainFiles.count(path) != 0) return false;
  return state.folders.insert(path).second;
}

void UseWorkFolder(const std::string& path) {
  fake_platform::Log("UseWorkFolder " + path);
}

ResourceHandle FindResource(const std::string& name, const std::string& type) {
  fake_platform::Log("FindResource " + name + " " + type);
  if (::strcasecmp(type.c_str(), "FILE") != 0) return nullptr;
  for (const auto& [stored, bytes] : state.resources) {
    if (::strcasecmp(stored.c_str(), name.c_str()) == 0) {
      found.name = stored;
      return &found;
    }
  }
  return nullptr;
}

const void* LoadResource(ResourceHandle resource) {
  return resource;
}

const void* LockResource(const void* loaded) {
  return loaded == nullptr
             ? nullptr
             : state.resources[static_cast<const ResourceEntry*>(loaded)->name].data();
}

std::uint32_t SizeofResource(ResourceHandle resource) {
  return resource == nullptr ? 0
                             : static_cast<std::uint32_t>(state.resources[resource->name].size());
}

FileHandle CreateFile(const std::string& name, std::uint32_t, std::uint32_t,
                      std::uint32_t disposition, std::uint32_t) {
  fake_platform::Log("CreateFile " + name);
  if (state.failCreateFile) return InvalidHandle;
  if (disposition == OpenExisting && state.files.count(name) == 0) return InvalidHandle;
  const FileHandle handle = fake_platform::nextHandle++;
  fake_platform::openFiles[handle] = name;
  fake_platform::readPositions[handle] = 0;
  if (disposition != OpenExisting) state.files[name].clear();
  return handle;
}

bool ReadFile(FileHandle file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  const auto it = fake_platform::openFiles.find(file);
  if (it == fake_platform::openFiles.end()) return false;
  const std::string& data = state.files[it->second];
  std::size_t& pos = fake_platform::readPositions[file];
  const std::size_t n = std::min<std::size_t>(count, data.size() - std::min(pos, data.size()));
  data.copy(static_cast<char*>(buffer), n, pos);
  pos += n;
  done = static_cast<std::uint32_t>(n);
  return true;
}

bool WriteFile(FileHandle file, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  fake_platform::Log("WriteFile " + std::to_string(count));
  done = 0;
  const auto it = fake_platform::openFiles.find(file);
  if (it == fake_platform::openFiles.end()) return false;
  state.files[it->second].append(static_cast<const char*>(buffer), count);
  done = count;
  return true;
}

bool FlushFileBuffers(FileHandle) {
  return true;
}

bool CloseHandle(FileHandle file) {
  fake_platform::Log("CloseHandle");
  return fake_platform::openFiles.erase(file) != 0;
}

bool DeleteFile(const std::string& name) {
  fake_platform::Log("DeleteFile " + name);
  return state.files.erase(name) != 0;
}

std::intptr_t ShellExecute(const std::string& verb, const std::string& file,
                           const std::string& parameters, const std::string& directory,
                           int showCommand) {
  fake_platform::Log("ShellExecute " + verb + "|" + file + "|" + parameters + "|" + directory +
                     "|" + std::to_string(showCommand));
  return 2;  // not found: the sequence must go on all the same
}

void MessageBox(const std::string& text, const std::string& caption, std::uint32_t style) {
  fake_platform::Log("MessageBox " + caption + "|" + text + "|" + std::to_string(style));
}

void SetApplicationTitle(const std::string& title) {
  fake_platform::Log("SetApplicationTitle " + title);
}

std::string GetModuleFileName() {
  return state.moduleFileName;
}

void ExitProcess(int exitCode) {
  std::_Exit(exitCode);
}

}  // namespace platform
