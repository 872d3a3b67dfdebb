// The application object's window inside this program, on a display: made at start-up with zero
// size at the centre of the screen, shown, carrying the main icon and the module's name as its
// caption until the application title replaces it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The 32x32 colour pixels and mask of an icon, for comparing two icons.
std::vector<unsigned char> IconPixels(HICON icon) {
  std::vector<unsigned char> pixels;
  ICONINFO info{};
  if (icon == nullptr || !::GetIconInfo(icon, &info)) return pixels;
  HDC screen = ::GetDC(nullptr);
  for (HBITMAP bitmap : {info.hbmColor, info.hbmMask}) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = 32;
    format.bmiHeader.biHeight = 32;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> part(4 * 32 * 32);
    if (bitmap == nullptr ||
        ::GetDIBits(screen, bitmap, 0, 32, part.data(), &format, DIB_RGB_COLORS) == 0) {
      part.clear();
    }
    pixels.insert(pixels.end(), part.begin(), part.end());
    if (bitmap != nullptr) ::DeleteObject(bitmap);
  }
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

HWND OwnWindow(const char* caption) {
  HWND window = ::FindWindowA("TApplication", caption);
  DWORD process = 0;
  if (window != nullptr) ::GetWindowThreadProcessId(window, &process);
  return process == ::GetCurrentProcessId() ? window : nullptr;
}

TEST(ApplicationWindow, ZeroSizeAtTheCentreShownWithTheMainIcon) {
  HWND window = OwnWindow("win32_window_tests");
  ASSERT_NE(window, nullptr) << "no window captioned with the module's name";
  RECT rect{};
  ASSERT_TRUE(::GetWindowRect(window, &rect));
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EXPECT_EQ(rect.left, ::GetSystemMetrics(SM_CXSCREEN) / 2);
  EXPECT_EQ(rect.top, ::GetSystemMetrics(SM_CYSCREEN) / 2);
  EXPECT_TRUE(::IsWindowVisible(window));
  EXPECT_EQ(::GetWindow(window, GW_OWNER), nullptr) << "an owned window has no taskbar entry";
  EXPECT_EQ(::GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

  HICON mainIcon = ::LoadIconA(::GetModuleHandleA(nullptr), "MAINICON");
  ASSERT_NE(mainIcon, nullptr);
  const auto shown = reinterpret_cast<HICON>(::SendMessageA(window, WM_GETICON, ICON_BIG, 0));
  ASSERT_NE(shown, nullptr);
  const std::vector<unsigned char> expected = IconPixels(mainIcon);
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(IconPixels(shown), expected);
  EXPECT_EQ(reinterpret_cast<HICON>(::GetClassLongPtrA(window, GCLP_HICON)), mainIcon);
}

TEST(ApplicationWindow, TheTitleBecomesTheCaption) {
  HWND window = OwnWindow("win32_window_tests");
  ASSERT_NE(window, nullptr);
  SetApplicationTitle("Setup_Zandro");
  char caption[64] = "";
  ::GetWindowTextA(window, caption, sizeof caption);
  EXPECT_STREQ(caption, "Setup_Zandro");
  EXPECT_EQ(OwnWindow("Setup_Zandro"), window);
  SetApplicationTitle("win32_window_tests");
}

}  // namespace
}  // namespace platform
