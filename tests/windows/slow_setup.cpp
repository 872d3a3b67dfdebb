// A second stage for the runs that come while it runs, as the pre-installer of a test starts it:
// it marks its start in its current folder (a file "start.PID"), waits until the gate is open and
// marks its end ("end.PID"), and opens no file of the bundle meanwhile. Started with the argument
// "hold", it is the gate instead: it owns the gate's mutex, says "held" on standard output once it
// does, and ends (which opens the gate) when its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr wchar_t kGate[] = L"Local\\PreinstallerTestSetupGate";

bool Mark(const char* what) {
  const std::string name = std::string(what) + "." + std::to_string(::GetCurrentProcessId());
  HANDLE file = ::CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  return ::CloseHandle(file) != FALSE;
}

int Hold() {
  HANDLE gate = ::CreateMutexW(nullptr, TRUE, kGate);
  if (gate == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  ::ReleaseMutex(gate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "hold") == 0) return Hold();
  if (!Mark("start")) return 2;
  // A gate that is gone is open: its holder and every second stage that waited at it have ended.
  HANDLE gate = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kGate);
  if (gate == nullptr && ::GetLastError() != ERROR_FILE_NOT_FOUND) return 2;
  if (gate != nullptr) {
    const DWORD waited = ::WaitForSingleObject(gate, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return 2;
    ::ReleaseMutex(gate);
  }
  return Mark("end") ? 0 : 2;
}
