// Runs a program as if a user of another name were signed in: USERPROFILE, TEMP and TMP name
// that user's profile and its Temp folder (both made if missing), in UTF-16 as the system holds
// them, whatever the code page. Waits for the program and returns its exit code.
//   launch_as USER PROGRAM [ARGUMENTS...]   USER one of the keys below
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct User {
  const wchar_t* key;
  const wchar_t* name;
};

// Names that the four code pages of the tests hold in part: a German name with umlauts (1252),
// a Polish one (1250), a Russian one (1251) and a Japanese one (932).
constexpr User Users[] = {
    {L"de", L"J\u00FCrgen M\u00FC\u00DFig"},
    {L"pl", L"\u0141ukasz"},
    {L"ru", L"\u0410\u043D\u043D\u0430"},
    {L"ja", L"\u82B1\u5B50"},
};

// The command line after the first `skip` arguments, as the system passed it.
const wchar_t* ArgumentsAfter(const wchar_t* line, int skip) {
  for (int i = 0; i < skip; ++i) {
    bool quoted = false;
    while (*line == L' ' || *line == L'\t') ++line;
    while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
      if (*line == L'"') quoted = !quoted;
      ++line;
    }
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: launch_as USER PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const wchar_t* name = nullptr;
  for (const User& user : Users) {
    if (std::wstring(argv[1]) == user.key) name = user.name;
  }
  if (name == nullptr) {
    std::fprintf(stderr, "launch_as: unknown user\n");
    return 2;
  }
  const std::wstring profile = std::wstring(L"C:\\users\\") + name;
  const std::wstring temp = profile + L"\\Temp";
  ::CreateDirectoryW(profile.c_str(), nullptr);
  ::CreateDirectoryW(temp.c_str(), nullptr);
  if (!::SetEnvironmentVariableW(L"USERPROFILE", profile.c_str()) ||
      !::SetEnvironmentVariableW(L"TEMP", temp.c_str()) ||
      !::SetEnvironmentVariableW(L"TMP", temp.c_str())) {
    std::fprintf(stderr, "launch_as: cannot set the environment\n");
    return 2;
  }

  std::wstring commandLine = ArgumentsAfter(::GetCommandLineW(), 2);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "launch_as: cannot start the program (%lu)\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 2;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return static_cast<int>(exitCode);
}
