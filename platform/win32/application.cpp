// The application object of the Win32 backend: made when the program starts, before main, and
// gone with the orderly exit. Its window, of zero size and shown at once, carries the main icon
// and the application title, and so gives the process its taskbar entry.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/win32/library_search.h"
#include "platform/win32/system_text.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr const wchar_t* WindowClassName = L"TApplication";
constexpr const wchar_t* MainIconName = L"MAINICON";

// The caption before a title is set: the module's file name without folder and extension.
std::string ModuleTitle() {
  std::string name = GetModuleFileName();
  name.erase(0, name.find_last_of("\\/:") + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

class Application {
 public:
  Application() {
    // Creating the window loads libraries (themes, input methods): the search must be
    // restricted before that, and before anything else the program does.
    win32::RestrictLibrarySearch();

    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MainIconName);
    windowClass.lpszClassName = WindowClassName;
    if (::RegisterClassW(&windowClass) == 0) return;
    registered_ = true;

    // A popup with a caption: not sized up to a minimum by the system, and an unowned, visible
    // top-level window, which the shell lists on the taskbar.
    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2;
    window_ =
        ::CreateWindowExW(0, WindowClassName, win32::SystemName(ModuleTitle()).c_str(),
                          WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x,
                          y, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window_ == nullptr) return;
    // The icon of the taskbar entry, also for the shell asking the window rather than its class.
    if (windowClass.hIcon != nullptr) {
      ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(windowClass.hIcon));
    }
    ::ShowWindow(window_, SW_SHOWNORMAL);
  }

  ~Application() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    if (registered_) ::UnregisterClassW(WindowClassName, ::GetModuleHandleW(nullptr));
  }

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Without a display there is no window; the title is then simply not shown anywhere.
  void SetTitle(const std::string& title) {
    if (window_ != nullptr) ::SetWindowTextW(window_, win32::SystemName(title).c_str());
  }

 private:
  HWND window_ = nullptr;
  bool registered_ = false;
};

// The one application object of the process. Constructed ahead of the other static objects, so
// that the library search is restricted first; destroyed by the exit procedures of std::exit.
Application application __attribute__((init_priority(101)));

}  // namespace

void SetApplicationTitle(const std::string& title) {
  application.SetTitle(title);
}

void ExitProcess(int exitCode) {
  std::exit(exitCode);
}

}  // namespace platform
