// The real irdesk.exe under Wine at 96 and 144 dots per inch (Wine's LogPixels, which a program reads
// when it starts): the window placed inside the work area, the twips of Settings.ini kept as they
// were by a run that moves nothing, and a WM_DPICHANGED that lays the window out again. This test
// runs in a Wine prefix of its own (CMake), as it changes the prefix's DPI, and on a Wine desktop
// with a taskbar (main, below), whose work area ends above it.
#include <string>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

// Wine reads the screen's DPI from here at a program's start.
bool SetWineDpi(DWORD dpi) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool set =
      RegSetValueExA(key, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}

std::string Placement(int left, int top, int width, int height) {
  return "[Settings]\r\nLeft=" + std::to_string(left) + "\r\nTop=" + std::to_string(top) +
         "\r\nWidth=" + std::to_string(width) + "\r\nHeight=" + std::to_string(height) + "\r\n";
}

RECT WorkArea() {
  RECT work{};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The distance in pixels between the first two lines of an EDIT control: its font's line height.
// The log's view holds two lines for it.
int LineHeight(HWND box) {
  SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("first\r\nsecond"));
  const LRESULT second = SendMessageA(box, EM_LINEINDEX, 1, 0);
  return static_cast<short>(HIWORD(SendMessageA(box, EM_POSFROMCHAR, static_cast<WPARAM>(second), 0))) -
         static_cast<short>(HIWORD(SendMessageA(box, EM_POSFROMCHAR, 0, 0)));
}

class IrdeskDpiTest : public IrdeskWin32Test, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SetWineDpi(static_cast<DWORD>(dpi())));
    IrdeskWin32Test::SetUp();
  }
  void TearDown() override {
    IrdeskWin32Test::TearDown();
    SetWineDpi(USER_DEFAULT_SCREEN_DPI);
  }
  static int dpi() { return GetParam(); }
  static int Twips(int pixels) { return pixels * 1440 / dpi(); }

  // Started with `settings`, shown, its start-up done.
  Process& Start(const std::string& settings) {
    WriteSettings(settings);
    Process& irdesk = StartIrdesk();
    EXPECT_NE(WaitForLog(" Device not found.\r\n").find("Device not found."), std::string::npos);
    return irdesk;
  }
};

TEST_P(IrdeskDpiTest, ThePlacementIsFittedIntoTheWorkArea) {
  const RECT work = WorkArea();
  ASSERT_LT(work.bottom, GetSystemMetrics(SM_CYSCREEN)) << "no taskbar at the bottom of this desktop";
  // 600 pixels high, its top 300 pixels above the work area's bottom: its lower part under the
  // taskbar and off the screen.
  Process& irdesk = Start(Placement(Twips(200), Twips(work.bottom - 300), Twips(400), Twips(600)));
  ASSERT_NE(window(), nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window(), &rect));
  EXPECT_EQ(rect.bottom, work.bottom) << "moved up onto the work area";
  EXPECT_EQ(rect.bottom - rect.top, 600) << "keeping its size, which fits";
  EXPECT_EQ(rect.left, 200);
  EXPECT_TRUE(SaveScreenshot(GetDesktopWindow(), "e2e_irdesk_win32_dpi_" + std::to_string(dpi()) + "_work_area.bmp"));
  ASSERT_TRUE(CloseIrdesk(irdesk));
  EXPECT_NE(Settings().find("Top=" + std::to_string(Twips(work.bottom - 600)) + "\r\n"), std::string::npos)
      << Settings();

  // Higher than the work area (not than the screen, which the program asks of itself): cut to it.
  const int workHeight = work.bottom - work.top;
  Process& tall = Start(Placement(Twips(100), Twips(work.top + 50), Twips(400), Twips(workHeight + 20)));
  ASSERT_TRUE(GetWindowRect(window(), &rect));
  EXPECT_EQ(rect.top, work.top);
  EXPECT_EQ(rect.bottom, work.bottom);
  ASSERT_TRUE(CloseIrdesk(tall));

  // No placement: the design size, 13335 twips of client area, is taller than this screen at 144
  // DPI (1334 pixels); the window opens on the work area all the same.
  Process& designed = Start("[Codes]\r\n");
  ASSERT_TRUE(GetWindowRect(window(), &rect));
  EXPECT_GE(rect.top, work.top);
  EXPECT_LE(rect.bottom, work.bottom);
  EXPECT_GE(rect.left, work.left);
  EXPECT_LE(rect.right, work.right);
  RECT client{};
  ASSERT_TRUE(GetClientRect(window(), &client));
  if (TwipsToPixels(13335, dpi()) < workHeight - 60) {
    EXPECT_EQ(client.bottom, TwipsToPixels(13335, dpi())) << "the design size where it fits";
  }
  ASSERT_TRUE(CloseIrdesk(designed));
}

TEST_P(IrdeskDpiTest, ARunThatMovesNothingKeepsTheTwipsOfTheFile) {
  // Not whole pixels at either DPI (a round trip through pixels would change every one of them),
  // and inside the work area at both.
  const std::string placement = Placement(1234, 1567, 6789, 7765);
  Process& irdesk = Start(placement);
  ASSERT_NE(window(), nullptr);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(window(), &rect));
  EXPECT_EQ(rect.left, TwipsToPixels(1234, dpi())) << "at this DPI";
  EXPECT_EQ(rect.right - rect.left, TwipsToPixels(6789, dpi()));
  ASSERT_TRUE(CloseIrdesk(irdesk));
  for (const char* line : {"Left=1234\r\n", "Top=1567\r\n", "Width=6789\r\n", "Height=7765\r\n"}) {
    EXPECT_NE(Settings().find(line), std::string::npos) << line << " in\n" << Settings();
  }
}

TEST_P(IrdeskDpiTest, IsPerMonitorAwareAndFollowsADpiChange) {
  Process& irdesk = Start(Placement(Twips(100), Twips(80), Twips(400), Twips(500)));
  ASSERT_NE(window(), nullptr);
  DWORD processId = 0;
  GetWindowThreadProcessId(window(), &processId);

  // The manifest's awareness, as the system took it (DPI_AWARENESS_PER_MONITOR_AWARE: 2).
  using GetContext = HANDLE(WINAPI*)(HWND);
  using GetAwareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleA("user32.dll");
  auto getContext =
      reinterpret_cast<GetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  auto getAwareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (getContext != nullptr && getAwareness != nullptr) {
    EXPECT_EQ(getAwareness(getContext(window())), 2) << "per-monitor aware";
  }

  HWND box = LogBox(window());
  const int lineHeight = LineHeight(box);
  ASSERT_GT(lineHeight, 0);

  // As Windows announces a move to a monitor of half as many dots again: the suggested rectangle
  // lies in the program's memory, as the system's does.
  const int newDpi = dpi() * 3 / 2;
  const RECT suggested = {150, 90, 150 + 600, 90 + 750};
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId);
  ASSERT_NE(process, nullptr);
  void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr);
  ASSERT_TRUE(WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr));
  PostMessageA(window(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(remote));

  RECT rect{};
  EXPECT_TRUE(WaitUntil([&] { return GetWindowRect(window(), &rect) && EqualRect(&rect, &suggested); }, 5000ms))
      << "the suggested rectangle taken: " << rect.left << "," << rect.top << " " << rect.right << "," << rect.bottom;
  // The log box: the window's size less 120 by 400 twips, at the new DPI.
  const SIZE expected = {TwipsToPixels(PixelsToTwips(600, newDpi) - 120, newDpi),
                         TwipsToPixels(PixelsToTwips(750, newDpi) - 400, newDpi)};
  RECT logBox{};
  EXPECT_TRUE(WaitUntil(
      [&] {
        logBox = ChildRect(box);
        return std::abs(logBox.right - logBox.left - expected.cx) <= 1 &&
               std::abs(logBox.bottom - logBox.top - expected.cy) <= 1;
      },
      5000ms))
      << "log box " << logBox.right - logBox.left << " x " << logBox.bottom - logBox.top << ", expected " << expected.cx
      << " x " << expected.cy;
  EXPECT_NEAR(LineHeight(box), lineHeight * 3 / 2, 2) << "the font scaled with the DPI, from " << lineHeight;
  EXPECT_TRUE(SaveScreenshot(window(), "e2e_irdesk_win32_dpi_" + std::to_string(dpi()) + "_changed.bmp"));

  ASSERT_TRUE(CloseIrdesk(irdesk));
  // Written in twips at the DPI the window had last.
  EXPECT_NE(Settings().find("Width=" + std::to_string(600 * 1440 / newDpi) + "\r\n"), std::string::npos) << Settings();
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
}

INSTANTIATE_TEST_SUITE_P(Dpi, IrdeskDpiTest, testing::Values(96, 144),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace irdesk::e2e

// Wine's explorer gives a desktop a taskbar at the bottom, and the work area above it, when its
// registry entry says EnableShell. The tests run in a process started on such a desktop of their
// own; this one hands on its exit code.
int main(int argc, char** argv) {
  constexpr char kDesktop[] = "irdesk-taskbar";
  if (GetEnvironmentVariableA("IRDESK_TEST_ON_DESKTOP", nullptr, 0) > 0) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  }
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Explorer\\Desktops", 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return 2;
  }
  const DWORD enableShell = 1;
  RegSetValueExA(key, kDesktop, 0, REG_SZ, reinterpret_cast<const BYTE*>("1280x1024"), sizeof "1280x1024");
  HKEY desktop = nullptr;
  RegCreateKeyExA(key, kDesktop, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &desktop, nullptr);
  RegSetValueExA(desktop, "EnableShell", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enableShell), sizeof enableShell);
  RegCloseKey(desktop);
  RegCloseKey(key);

  SetEnvironmentVariableA("IRDESK_TEST_ON_DESKTOP", "1");
  std::string desktopName = kDesktop;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktopName.data();
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  std::string commandLine = GetCommandLineA();
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    return 2;
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 2;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}
