// The real irdesk.exe under Wine with [Desktop] Tray=1: the icon in Wine's notification area, the
// hidden start, the clicks the area hands on (posted here as the area posts them: the icon's
// callback message with the mouse message), the close that hides, the second start that shows a
// hidden window, and Exit from the icon's menu.
#include <string>
#include <vector>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

// The icon's callback message and id (platform/win32/program_window.cpp).
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr WPARAM kTrayIconId = 1;
constexpr char kTraySettings[] = "[Desktop]\r\nTray=1 ; an icon\r\nStartHidden=1\r\nCloseToTray=1\r\n";

class IrdeskTrayTest : public IrdeskWin32Test {
 protected:
  // The program started hidden: its window once it exists and the start-up has logged its last line.
  Process& StartHidden() {
    Process& program = StartProcess();
    window_ = nullptr;
    EXPECT_TRUE(WaitUntil(
        [&] {
          const std::vector<HWND> windows = ProgramWindows(Program());
          window_ = windows.empty() ? nullptr : windows.front();
          return window_ != nullptr && LogText(window_).find("Device not found.") != std::string::npos;
        },
        10000ms))
        << "the program's window was not made";
    return program;
  }

  void Click(UINT mouse) const { PostMessageA(window(), kTrayMessage, kTrayIconId, mouse); }

  bool ShownWithin(bool shown) const {
    return WaitUntil([&] { return (IsWindowVisible(window()) != FALSE) == shown; }, 5000ms);
  }
};

// The icons of Wine's own notification area, shown when the display has no system tray of its
// own (the tests' Xvfb has none): the visible icon windows of its tray window.
std::vector<HWND> WineTrayIcons() {
  std::vector<HWND> icons;
  HWND tray = FindWindowA("__winex11_standalone_tray", nullptr);
  for (HWND icon = tray != nullptr ? FindWindowExA(tray, nullptr, "__winex11_tray_icon", nullptr) : nullptr;
       icon != nullptr; icon = FindWindowExA(tray, icon, "__winex11_tray_icon", nullptr)) {
    if (IsWindowVisible(icon)) icons.push_back(icon);
  }
  return icons;
}

TEST_F(IrdeskTrayTest, HiddenStartClicksCloseToTrayAndASecondStart) {
  WriteSettings(kTraySettings);
  ASSERT_EQ(WineTrayIcons().size(), 0u) << "an icon is left from before";
  Process& irdesk = StartHidden();
  ASSERT_NE(window(), nullptr);
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(window())) << "StartHidden shows no window";
  EXPECT_EQ(LogText(window()).find("[Desktop]"), std::string::npos)
      << "Wine's notification area refused the icon: " << LogText(window());
  std::vector<HWND> icons;
  ASSERT_TRUE(WaitUntil([&] { return (icons = WineTrayIcons()).size() == 1; }, 5000ms)) << "no icon in the tray";
  HWND tray = GetParent(icons[0]);
  EXPECT_TRUE(SaveScreenshot(tray, "e2e_irdesk_win32_tray.bmp"));

  // A taskbar that starts again announces itself to every window: the icon is put there again, once.
  PostMessageA(window(), RegisterWindowMessageA("TaskbarCreated"), 0, 0);
  Sleep(300);
  EXPECT_EQ(WineTrayIcons().size(), 1u);

  // The user's click on the icon, which Wine's tray hands on to the icon's callback.
  PostMessageA(icons[0], WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
  PostMessageA(icons[0], WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
  EXPECT_TRUE(ShownWithin(true)) << "a click on the icon shows the window";
  EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == window(); }, 5000ms)) << "at the front";
  Click(WM_LBUTTONUP);
  EXPECT_TRUE(ShownWithin(false)) << "a second click hides it";
  Click(WM_RBUTTONDOWN);  // the mouse messages other than the button's release do nothing
  Click(WM_MOUSEMOVE);
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(window()));

  Click(WM_LBUTTONUP);
  ASSERT_TRUE(ShownWithin(true));
  PostMessageA(window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(ShownWithin(false)) << "CloseToTray: the close hides the window";
  EXPECT_EQ(irdesk.Wait(500ms), std::nullopt) << "and irdesk runs on";

  // A second start shows the hidden window of the first and ends.
  Process& second = StartProcess();
  EXPECT_EQ(second.Wait(10000ms), DWORD{0});
  EXPECT_TRUE(ShownWithin(true)) << "a second start shows the hidden window";
  EXPECT_EQ(ProgramWindows(Program()), std::vector<HWND>{window()});

  // A minimised window comes back restored at a click.
  ShowWindow(window(), SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(window()) != FALSE; }, 5000ms));
  Click(WM_LBUTTONUP);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(window()) == FALSE && IsWindowVisible(window()); }, 5000ms))
      << "a click restores a minimised window";

  PostMessageA(window(), WM_SYSCOMMAND, 0x1060, 0);  // Exit of the window menu
  EXPECT_EQ(irdesk.Wait(10000ms), DWORD{0}) << "Exit ends irdesk";
  EXPECT_NE(Settings().find("Width="), std::string::npos) << "the placement is written at the end";
  EXPECT_TRUE(WaitUntil([&] { return WineTrayIcons().empty(); }, 5000ms)) << "the icon stays after the end";
}

// The right click opens the icon's menu with the window menu's items; its Exit ends irdesk.
TEST_F(IrdeskTrayTest, TheIconsMenuHoldsTheWindowMenuAndExitEndsIrdesk) {
  WriteSettings(kTraySettings);
  Process& irdesk = StartHidden();
  ASSERT_NE(window(), nullptr);
  DWORD processId = 0;
  GetWindowThreadProcessId(window(), &processId);

  Click(WM_RBUTTONUP);
  HWND menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (menu = PopupMenuOf(processId)) != nullptr; }, 5000ms)) << "no menu opened";
  EXPECT_TRUE(SaveScreenshot(menu, "e2e_irdesk_win32_tray_menu.bmp"));
  // Exit by its access key, as a user picks it.
  PostMessageA(menu, WM_KEYDOWN, 'X', 0);
  PostMessageA(menu, WM_CHAR, 'x', 0);
  EXPECT_EQ(irdesk.Wait(10000ms), DWORD{0}) << "Exit in the icon's menu ends irdesk";
  EXPECT_FALSE(IsWindow(menu));
}

}  // namespace
}  // namespace irdesk::e2e
