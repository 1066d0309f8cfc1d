// The real irdesk.exe under Wine, its window handled from outside as a user's desktop would: the
// layout of the log box, the placement kept in Settings.ini across a close and a start (the normal
// rectangle, also of a window closed minimised or maximised, and at the end of the session), and a
// second copy started while one runs.
#include <cstring>
#include <sstream>
#include <utility>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

class IrdeskWindowTest : public IrdeskWin32Test {
 protected:
  // The log box's size in pixels for a window of `window` pixels: the window's size less 120 by
  // 400 twips.
  SIZE ExpectedLogBox(SIZE window) const {
    return {TwipsToPixels(PixelsToTwips(window.cx, dpiX_) - 120, dpiX_),
            TwipsToPixels(PixelsToTwips(window.cy, dpiY_) - 400, dpiY_)};
  }

  static SIZE SizeOf(const RECT& rect) { return {rect.right - rect.left, rect.bottom - rect.top}; }

  RECT WindowRect() const {
    RECT rect{};
    GetWindowRect(window(), &rect);
    return rect;
  }

  // Fails the test unless the log box sits at 0, 0 of the client area with `size` (1 pixel of
  // rounding allowed).
  void ExpectLogBox(SIZE size, const char* when) const {
    RECT box = ChildRect(LogBox(window()));
    EXPECT_EQ(box.left, 0) << when;
    EXPECT_EQ(box.top, 0) << when;
    EXPECT_NEAR(box.right - box.left, size.cx, 1) << when;
    EXPECT_NEAR(box.bottom - box.top, size.cy, 1) << when;
  }

  const int dpiX_ = ScreenDpi(LOGPIXELSX);
  const int dpiY_ = ScreenDpi(LOGPIXELSY);
  // The placements below are whole pixels at 96 dpi (15 twips to the pixel); elsewhere they round.
  const int placementSlack_ = dpiX_ == 96 && dpiY_ == 96 ? 0 : 1;
};

bool Equal(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }

TEST_F(IrdeskWindowTest, TheLogBoxFollowsTheWindowInTheNormalStateOnly) {
  Process& irdesk = StartIrdesk();  // no receiver: the window is all there is
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(WaitForLog(" Device not found.\r\n"), " Device not found.\r\n");
  ExpectLogBox(ExpectedLogBox(SizeOf(WindowRect())), "at the first showing");

  ASSERT_TRUE(MoveWindow(window(), 40, 50, 500, 420, TRUE));
  const SIZE normal = ExpectedLogBox({500, 420});
  ASSERT_TRUE(WaitUntil([&] { return Equal(SizeOf(ChildRect(LogBox(window()))), normal); }, 2000ms));
  ExpectLogBox(normal, "after a move and size");

  ShowWindow(window(), SW_MAXIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsZoomed(window()) != FALSE; }, 2000ms));
  EXPECT_GT(SizeOf(WindowRect()).cx, 500);
  Sleep(200);
  ExpectLogBox(normal, "maximised: the size of the last layout in the normal state");

  // Shrunk from outside while maximised: only a new layout on restoring gives it its size back.
  ASSERT_TRUE(MoveWindow(LogBox(window()), 0, 0, 100, 80, TRUE));
  ASSERT_TRUE(Equal(SizeOf(ChildRect(LogBox(window()))), SIZE{100, 80}));
  ShowWindow(window(), SW_RESTORE);
  ASSERT_TRUE(WaitUntil([&] { return !IsZoomed(window()); }, 2000ms));
  EXPECT_TRUE(Equal(SizeOf(WindowRect()), SIZE{500, 420}));
  WaitUntil([&] { return Equal(SizeOf(ChildRect(LogBox(window()))), normal); }, 2000ms);
  ExpectLogBox(normal, "restored");
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// Settings.ini with the placement keys among other lines, "%LEFT%" etc. standing for their values.
constexpr char kSettingsTemplate[] =
    "; irdesk settings, kept by hand\r\n"
    "[Settings]\r\n"
    "Width=%WIDTH%\r\n"
    "Theme=dark;blue\r\n"
    "Left=%LEFT%\r\n"
    "Top=%TOP%\r\n"
    "Height=%HEIGHT%\r\n"
    "\r\n"
    "[Codes]\r\n"
    "ShowNotMatching=0\r\n"
    "Max=1\r\n"
    "0=000101110110101100011011110;Up\r\n"
    "1=0001;Left\r\n"
    "\r\n"
    "[COM]\r\n"
    "Baud=4800\r\n";

std::string SettingsWith(const std::string& left, const std::string& top, const std::string& width,
                         const std::string& height) {
  std::string text = kSettingsTemplate;
  const std::pair<const char*, const std::string*> values[] = {
      {"%LEFT%", &left}, {"%TOP%", &top}, {"%WIDTH%", &width}, {"%HEIGHT%", &height}};
  for (const auto& [key, value] : values) text.replace(text.find(key), std::strlen(key), *value);
  return text;
}

// The text without its empty lines: Wine's private-profile writer drops them when it rewrites a file
// (Windows keeps them); the program only asks it to replace four values.
std::string WithoutEmptyLines(std::string text) {
  for (size_t at; (at = text.find("\r\n\r\n")) != std::string::npos;) text.erase(at, 2);
  return text;
}

std::string Twips(int pixels, int dpi) {
  std::ostringstream text;
  text << PixelsToTwips(pixels, dpi);  // whole at 96 dpi; else as precise as a float gives
  return text.str();
}

TEST_F(IrdeskWindowTest, CloseWritesThePlacementAloneAndTheNextStartOpensThere) {
  WriteSettings(SettingsWith("1500", "900", "7005", "7995"));
  Process& first = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  RECT opened = WindowRect();
  EXPECT_NEAR(opened.left, TwipsToPixels(1500, dpiX_), placementSlack_);
  EXPECT_NEAR(opened.top, TwipsToPixels(900, dpiY_), placementSlack_);
  EXPECT_NEAR(opened.right - opened.left, TwipsToPixels(7005, dpiX_), placementSlack_);
  EXPECT_NEAR(opened.bottom - opened.top, TwipsToPixels(7995, dpiY_), placementSlack_);

  ASSERT_TRUE(MoveWindow(window(), 36, 24, 540, 600, TRUE));
  ASSERT_TRUE(CloseIrdesk(first));
  const std::string expected = SettingsWith(Twips(36, dpiX_), Twips(24, dpiY_), Twips(540, dpiX_), Twips(600, dpiY_));
  EXPECT_EQ(WithoutEmptyLines(Settings()), WithoutEmptyLines(expected))
      << "the four placement keys take the new values in their places";

  Process& second = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  RECT reopened = WindowRect();
  EXPECT_NEAR(reopened.left, 36, placementSlack_);
  EXPECT_NEAR(reopened.top, 24, placementSlack_);
  EXPECT_NEAR(reopened.right - reopened.left, 540, placementSlack_);
  EXPECT_NEAR(reopened.bottom - reopened.top, 600, placementSlack_);
  EXPECT_TRUE(CloseIrdesk(second));
}

TEST_F(IrdeskWindowTest, AWindowClosedMinimisedOrMaximisedKeepsItsNormalPlacement) {
  const std::string expected = SettingsWith(Twips(36, dpiX_), Twips(24, dpiY_), Twips(540, dpiX_), Twips(600, dpiY_));
  for (int command : {SW_MINIMIZE, SW_MAXIMIZE}) {
    SCOPED_TRACE(command == SW_MINIMIZE ? "minimised" : "maximised");
    WriteSettings(SettingsWith("1500", "900", "7005", "7995"));
    Process& irdesk = StartIrdesk();
    ASSERT_NE(window(), nullptr);
    ASSERT_TRUE(MoveWindow(window(), 36, 24, 540, 600, TRUE));
    ShowWindow(window(), command);
    ASSERT_TRUE(
        WaitUntil([&] { return (command == SW_MINIMIZE ? IsIconic(window()) : IsZoomed(window())) != FALSE; }, 2000ms));
    ASSERT_TRUE(CloseIrdesk(irdesk));
    EXPECT_EQ(WithoutEmptyLines(Settings()), WithoutEmptyLines(expected)) << "the rectangle it is restored to";
  }
}

TEST_F(IrdeskWindowTest, TheEndOfTheSessionSavesThePlacementAsACloseDoes) {
  WriteSettings(SettingsWith("1500", "900", "7005", "7995"));
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  ASSERT_TRUE(MoveWindow(window(), 36, 24, 540, 600, TRUE));
  ShowWindow(window(), SW_MAXIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsZoomed(window()) != FALSE; }, 2000ms));

  // What Windows sends every top-level window when the user logs off; it may end the program at
  // any moment after the second message, without a close.
  DWORD_PTR answer = 0;
  ASSERT_TRUE(SendMessageTimeoutA(window(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer));
  EXPECT_EQ(answer, DWORD_PTR{TRUE}) << "irdesk lets the session end";
  ASSERT_TRUE(SendMessageTimeoutA(window(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG, 5000, &answer));
  const std::string expected = SettingsWith(Twips(36, dpiX_), Twips(24, dpiY_), Twips(540, dpiX_), Twips(600, dpiY_));
  EXPECT_EQ(WithoutEmptyLines(Settings()), WithoutEmptyLines(expected)) << "saved while the program still runs";
  EXPECT_EQ(irdesk.Wait(0ms), std::nullopt);
  ASSERT_TRUE(CloseIrdesk(irdesk));
  EXPECT_EQ(WithoutEmptyLines(Settings()), WithoutEmptyLines(expected));
}

TEST_F(IrdeskWindowTest, ASecondCopyEndsAtOnceAndLeavesTheFirstAndItsSettingsAlone) {
  const std::string settings = SettingsWith("300", "300", "6000", "7000");
  WriteSettings(settings);
  Process& irsim = StartIrsim("wait 1500\n");
  Process& first = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  ASSERT_EQ(irsim.ReadLine(), BaudLine(4800));
  HWND firstWindow = window();

  Process& second = StartProcess();
  EXPECT_EQ(second.Wait(5000ms), DWORD{0}) << "the second copy ends by itself";
  EXPECT_EQ(ProgramWindows(Program()), std::vector<HWND>{firstWindow}) << "the first one's window alone";
  EXPECT_EQ(first.Wait(0ms), std::nullopt) << "the first copy still runs";
  EXPECT_EQ(Settings(), settings);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(irsim.ReadLine(0ms), std::nullopt) << "the second copy opened no receiver";
  EXPECT_TRUE(CloseIrdesk(first));
}

// A second start hands over to the first copy: its minimised window is restored, at the front,
// and the second copy ends at once without a box.
TEST_F(IrdeskWindowTest, ASecondStartRestoresTheFirstCopysMinimisedWindow) {
  Process& first = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  HWND firstWindow = window();
  ShowWindow(firstWindow, SW_MINIMIZE);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(firstWindow) != FALSE; }, 5000ms));

  Process& second = StartProcess();
  EXPECT_EQ(second.Wait(10000ms), DWORD{0}) << "the second copy ends by itself";
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(firstWindow) == FALSE && IsWindowVisible(firstWindow); }, 5000ms))
      << "the first copy's window stays minimised";
  EXPECT_EQ(ProgramWindows(Program()), std::vector<HWND>{firstWindow}) << "no box, no second window";
  EXPECT_TRUE(CloseIrdesk(first));
}

std::string ClipboardText() {
  std::string text;
  if (!OpenClipboard(nullptr)) return "<clipboard busy>";
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    text = static_cast<const char*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The log box's context menu opened as the system opens it (WM_CONTEXTMENU at a point of the box),
// and an item picked by its access key, as a user picks it.
bool PickFromLogMenu(HWND box, char key) {
  RECT rect{};
  GetWindowRect(box, &rect);
  PostMessageA(box, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), MAKELPARAM(rect.left + 20, rect.top + 20));
  HWND menu = nullptr;
  if (!WaitUntil([&] { return (menu = PopupMenuOf(WindowProcess(box))) != nullptr; }, 5000ms)) return false;
  PostMessageA(menu, WM_KEYDOWN, static_cast<WPARAM>(key - 'a' + 'A'), 0);
  PostMessageA(menu, WM_CHAR, static_cast<WPARAM>(key), 0);
  return WaitUntil([&] { return !IsWindow(menu) || !IsWindowVisible(menu); }, 5000ms);
}

TEST_F(IrdeskWindowTest, TheLogsContextMenuSelectsAllCopiesAndClearsTheView) {
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  const std::string log = WaitForLog(" Device not found.\r\n");
  HWND box = LogBox(window());
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();

  ASSERT_TRUE(PickFromLogMenu(box, 'a')) << "Select all: no menu";
  DWORD start = 0, end = 0;
  SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, log.size()) << "all of the log selected";
  ASSERT_TRUE(PickFromLogMenu(box, 'c')) << "Copy: no menu";
  EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == log; }, 2000ms)) << "clipboard: " << ClipboardText();
  ASSERT_TRUE(PickFromLogMenu(box, 'l')) << "Clear: no menu";
  EXPECT_TRUE(WaitUntil([&] { return LogText(window()).empty(); }, 2000ms)) << LogText(window());
  EXPECT_TRUE(CloseIrdesk(irdesk)) << "the program runs on after a clear";
}

}  // namespace
}  // namespace irdesk::e2e
