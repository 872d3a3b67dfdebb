// Compiled into every Windows test program (cmake/WindowsGoogleTest.cmake). GoogleTest on Windows
// starts a watcher thread for the first thread that records a result, a failure or a skip. A
// program whose only test skips records one just before it ends, and Wine answers an exit that
// finds a thread still starting by ending the process with SIGSEGV. So the watcher is made before
// any test runs, and the start-up waits until every other thread of the process has started: a
// thread that has started has called the program's TLS callbacks, this one among them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

namespace {

// The threads that have started, by id; set from the first thread on, before any constructor.
constexpr LONG kMostThreads = 64;
volatile LONG startedCount = 0;
volatile LONG started[kMostThreads] = {};
// Set by each start once the start-up waits for them (auto-reset: a start between the start-up's
// look and its wait leaves it set, so the wait returns at once).
HANDLE threadStarted = nullptr;

void NTAPI OnThreadStart(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_ATTACH) return;
  const LONG slot = ::InterlockedIncrement(&startedCount) - 1;
  if (slot < kMostThreads) {
    ::InterlockedExchange(&started[slot], static_cast<LONG>(::GetCurrentThreadId()));
  }
  if (threadStarted != nullptr) ::SetEvent(threadStarted);
}

bool HasStarted(DWORD thread) {
  const LONG count = startedCount < kMostThreads ? startedCount : kMostThreads;
  for (LONG i = 0; i < count; ++i) {
    if (static_cast<DWORD>(started[i]) == thread) return true;
  }
  return count == kMostThreads;  // no more room: not waited for
}

// Whether every thread of this process but the calling one has started.
bool OthersStarted() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  bool all = true;
  for (BOOL more = ::Thread32First(snapshot, &entry); more && all;
       more = ::Thread32Next(snapshot, &entry)) {
    all = entry.th32OwnerProcessID != ::GetCurrentProcessId() ||
          entry.th32ThreadID == ::GetCurrentThreadId() || HasStarted(entry.th32ThreadID);
  }
  ::CloseHandle(snapshot);
  return all;
}

struct WatcherRunsBeforeTheTests {
  WatcherRunsBeforeTheTests() {
    threadStarted = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    testing::TestPartResultArray results;
    {
      // The first look at this thread's reporter starts the watcher for it.
      const testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    }
    // However long the start takes: looked at again as each thread starts.
    while (!OthersStarted() && threadStarted != nullptr) {
      ::WaitForSingleObject(threadStarted, INFINITE);
    }
  }
} watcherRunsBeforeTheTests;

}  // namespace

// In the section of the TLS callbacks that the C runtime's TLS directory lists.
extern "C" __attribute__((section(".CRT$XLG"), used))
const PIMAGE_TLS_CALLBACK preinstallerTestThreadStart = OnThreadStart;
