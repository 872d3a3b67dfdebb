// A small Windows program the end-to-end tests run under Wine to look at the pre-installer from
// the outside, with the system's own calls:
//   probe temp              the temporary-files folder (GetTempPathA)
//   probe codepage          the ANSI code page of the process (GetACP)
//   probe window TITLE      the top-level window of that title: size, place, visibility, owner
//   probe version FILE      the version block of FILE, as the version API reads it
//   probe wait FLAG         creates the file FLAG, then runs until it is ended from outside (an
//                           old Setup.exe that cannot be replaced)
//   probe elevated          1 when the process token is elevated (as Wine's always is), else 0
//   probe security PATH     the owner and DACL of PATH, as SDDL
//   probe                   writes Probe.log with the current folder: a launched Setup.exe
#include <windows.h>
// Needs windows.h.
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Temp() {
  char path[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof path, path);
  if (length == 0 || length >= sizeof path) return 1;
  std::printf("%s\n", path);
  return 0;
}

int Window(const char* title) {
  HWND window = ::FindWindowA(nullptr, title);
  if (window == nullptr) {
    std::printf("found=0\n");
    return 1;
  }
  RECT rect{};
  ::GetWindowRect(window, &rect);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  char path[MAX_PATH] = "";
  if (HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process)) {
    DWORD size = sizeof path;
    if (!::QueryFullProcessImageNameA(handle, 0, path, &size)) path[0] = '\0';
    ::CloseHandle(handle);
  }
  const char* name = std::strrchr(path, '\\');
  const int dx = (rect.left + rect.right) / 2 - ::GetSystemMetrics(SM_CXSCREEN) / 2;
  const int dy = (rect.top + rect.bottom) / 2 - ::GetSystemMetrics(SM_CYSCREEN) / 2;
  std::printf("found=1\n");
  std::printf("width=%ld\nheight=%ld\n", rect.right - rect.left, rect.bottom - rect.top);
  std::printf("offcentre=%d,%d\n", dx, dy);
  std::printf("visible=%d\n", ::IsWindowVisible(window) ? 1 : 0);
  std::printf(
      "toplevel=%d\n",
      ::GetAncestor(window, GA_ROOT) == window && ::GetWindow(window, GW_OWNER) == nullptr ? 1 : 0);
  std::printf("process=%s\n", name != nullptr ? name + 1 : path);
  return 0;
}

int Version(const char* file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) return 1;
  std::vector<char> block(size);
  if (!::GetFileVersionInfoA(file, 0, size, block.data())) return 1;

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return 1;
  auto version = [](DWORD high, DWORD low) {
    return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
           std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
  };
  std::printf("signature=0x%08lX\n", fixed->dwSignature);
  std::printf("FileVersion(fixed)=%s\n",
              version(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str());
  std::printf("ProductVersion(fixed)=%s\n",
              version(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
  std::printf("FileFlagsMask=0x%lX\nFileFlags=0x%lX\n", fixed->dwFileFlagsMask, fixed->dwFileFlags);
  std::printf("FileOS=0x%lX\nFileType=0x%lX\nFileSubtype=0x%lX\n", fixed->dwFileOS,
              fixed->dwFileType, fixed->dwFileSubtype);
  std::printf("FileDate=0x%lX.0x%lX\n", fixed->dwFileDateMS, fixed->dwFileDateLS);

  WORD* translation = nullptr;
  if (::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void**>(&translation), &length) &&
      length >= 4) {
    for (UINT i = 0; i < length / 4; ++i)
      std::printf("Translation=0x%04X,%u\n", translation[2 * i], translation[2 * i + 1]);
  }
  for (const char* key :
       {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
        "LegalTrademarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"}) {
    const std::string query = std::string("\\StringFileInfo\\040704E4\\") + key;
    char* value = nullptr;
    if (::VerQueryValueA(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
      std::printf("%s=\"%s\"\n", key, length > 0 ? value : "");
    } else {
      std::printf("%s missing\n", key);
    }
  }
  return 0;
}

int Elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return 1;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const BOOL asked =
      ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  ::CloseHandle(token);
  if (!asked) return 1;
  std::printf("%d\n", elevation.TokenIsElevated != 0 ? 1 : 0);
  return 0;
}

int Security(const char* path) {
  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD size = 0;
  ::GetFileSecurityA(path, wanted, nullptr, 0, &size);
  if (size == 0) return 1;
  std::vector<char> descriptor(size);
  if (!::GetFileSecurityA(path, wanted, descriptor.data(), size, &size)) return 1;
  char* text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.data(), SDDL_REVISION_1,
                                                              wanted, &text, nullptr)) {
    return 1;
  }
  std::printf("%s\n", text);
  ::LocalFree(text);
  return 0;
}

int Launched() {
  char folder[MAX_PATH] = "";
  ::GetCurrentDirectoryA(sizeof folder, folder);
  FILE* log = std::fopen("Probe.log", "wb");
  if (log == nullptr) return 1;
  std::fprintf(log, "%s\r\n", folder);
  return std::fclose(log) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command.empty()) return Launched();
  if (command == "temp") return Temp();
  if (command == "codepage") {
    std::printf("%u\n", ::GetACP());
    return 0;
  }
  if (command == "window" && argc == 3) return Window(argv[2]);
  if (command == "version" && argc == 3) return Version(argv[2]);
  if (command == "elevated") return Elevated();
  if (command == "security" && argc == 3) return Security(argv[2]);
  if (command == "wait" && argc == 3) {
    // Runs, with the flag made, until it is ended from outside.
    FILE* flag = std::fopen(argv[2], "wb");
    if (flag == nullptr || std::fclose(flag) != 0) return 1;
    ::Sleep(INFINITE);
    return 0;
  }
  std::fprintf(stderr, "probe: unknown command\n");
  return 2;
}
