// The real main window under Wine: the log box, twips at the screen's real dpi, state and the
// Form_Resize/Form_Unload events, the window procedure as the hook sees it, and irsim's arrival
// notice turned into WM_DEVICECHANGE.
#include <gtest/gtest.h>

#include "win32/pipe_fixture.h"

#include <dbt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/irsim_protocol.h"
#include "platform/win32/screen_geometry.h"
#include "tests/support/test_host.h"

namespace irdesk {
namespace {

// Twips, 1440 to the inch: at 96 dpi the client area comes to 6135 * 96 / 1440 = 409 by 13335 * 96
// / 1440 = 889 pixels.
constexpr int32_t kDesignWidth = 6135;
constexpr int32_t kDesignHeight = 13335;

// Takes LOGPIXELSX or LOGPIXELSY. The tests compute their expected pixels from the screen's real
// value, so they hold at any dpi. A DC from GetDC has to be given back with ReleaseDC.
int Dpi(int index) {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, index);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Each test gets a new backend with a main window that is made but not yet shown; a test that
// needs it visible calls ShowMainWindow itself. The counters record the window's events, and the
// raw HWNDs let a test send messages and read state past the backend.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindowEvents events;
    events.resize = [this] { ++resizes_; };
    // Whether the window still exists can only be seen while the event runs, so the answer is kept
    // here for the close test to check afterwards.
    events.unload = [this] {
      ++unloads_;
      windowExistedAtUnload_ = IsWindow(ToHwnd(window_)) != FALSE;
    };
    events.sessionEnding = [this] { ++sessionEnds_; };
    window_ = os_->window.CreateMainWindow(kDesignWidth, kDesignHeight, events);
    ASSERT_NE(window_, 0);
    // The first EDIT child of the main window is taken as the log box. A failed ASSERT in SetUp
    // keeps the test body from running with a null handle.
    logBox_ = FindWindowExW(ToHwnd(window_), nullptr, L"EDIT", nullptr);
    ASSERT_NE(logBox_, nullptr);
  }

  // Handle is an integer, so it is widened to pointer size before it is reinterpreted as an HWND.
  static HWND ToHwnd(Handle h) { return reinterpret_cast<HWND>(static_cast<intptr_t>(h)); }
  HWND hwnd() const { return ToHwnd(window_); }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  Handle window_ = 0;
  HWND logBox_ = nullptr;
  int resizes_ = 0;
  int unloads_ = 0;
  int sessionEnds_ = 0;
  bool windowExistedAtUnload_ = false;
};

TEST_F(MainWindowTest, AppendGoesToTheEndWhereverTheCaretIs) {
  // The text is compared before any message pass, so LogText has to include lines the box has not
  // taken yet. The selection left at 0 to 3 would be overwritten if an append simply replaced the
  // current selection.
  os_->window.SetLogText(u"first line\r\n");
  SendMessageW(logBox_, EM_SETSEL, 0, 3);                      // the user selected something at the start
  os_->window.AppendToLog(u"\u00e9\u20ac \u03b1 second\r\n");  // é € and a Greek alpha: the box keeps UTF-16
  os_->window.AppendToLog(u"third");
  EXPECT_EQ(os_->window.LogText(), u"first line\r\n\u00e9\u20ac \u03b1 second\r\nthird");
  os_->kernel.ProcessMessages();  // the box takes the lines at the next message pass
  DWORD start = 0, end = 0;
  SendMessageW(logBox_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end) << "nothing selected after the append";
  EXPECT_EQ(end, os_->window.LogText().size()) << "the caret stands behind the appended text";

  os_->window.SetLogText(u"");
  EXPECT_EQ(os_->window.LogText(), u"");
  // Each round adds 80 characters, 78 and the line end, so the loop stops after 410 rounds at
  // 32800. The log was emptied just before, so its size afterwards has to be exactly that of this
  // text.
  std::u16string big;  // beyond the EDIT control's default limit of 32767 characters
  while (big.size() <= 32767) big += std::u16string(78, u'x') + u"\r\n";
  os_->window.AppendToLog(big);
  EXPECT_EQ(os_->window.LogText().size(), big.size());
}

// The box's own text, apart from what LogText adds of lines it has not taken yet.
std::u16string BoxText(HWND box) {
  // GetWindowTextW counts the terminating null in the buffer size but not in its result, hence one
  // character more here and the cut to the returned length after it. An empty box gives an empty
  // string.
  std::u16string text(static_cast<size_t>(GetWindowTextLengthW(box)) + 1, u'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(box, reinterpret_cast<wchar_t*>(text.data()), text.size())));
  return text;
}

// Lines written faster than the box is redrawn, as presses write them: after a message pass the
// shown box holds every line in order, ends with the last and is scrolled to it; a replaced log
// keeps none of the lines written before the replacement.
TEST_F(MainWindowTest, QuickLinesAllReachTheShownBoxInOrderScrolledToTheLast) {
  os_->window.ShowMainWindow();
  os_->kernel.ProcessMessages();
  os_->window.SetLogText(u"old\r\n");
  // This line may still be waiting for the box when the log is replaced again. The replacement has
  // to discard it as well, or it would turn up in front of the first "Left:" line.
  os_->window.AppendToLog(u"dropped\r\n");
  os_->window.SetLogText(u"");
  std::u16string expected;
  for (int i = 0; i < 200; ++i) {
    const std::u16string line = u"Left:" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n";
    os_->window.AppendToLog(line);
    expected += line;
    if (i % 50 == 49) os_->kernel.ProcessMessages();  // some lines taken between the others
    ASSERT_EQ(os_->window.LogText(), expected) << "line " << i;
  }
  os_->kernel.ProcessMessages();
  // Reads the control itself, because LogText would match even if the lines were still waiting.
  EXPECT_EQ(BoxText(logBox_), expected);
  SCROLLINFO scroll = {};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(logBox_, SB_VERT, &scroll));
  // A precondition for the checks below: if all the lines fitted, the end would be in view without
  // any scrolling and they would prove nothing.
  ASSERT_GT(scroll.nMax, static_cast<int>(scroll.nPage)) << "200 lines do not fit: the box has to scroll";
  EXPECT_GE(scroll.nPos + static_cast<int>(scroll.nPage), scroll.nMax) << "scrolled to the end";
  // The vertical page is counted in lines, so first visible line + page - 1 is the index of the
  // last one in view.
  const LRESULT lastVisible =
      SendMessageW(logBox_, EM_GETFIRSTVISIBLELINE, 0, 0) + static_cast<LRESULT>(scroll.nPage) - 1;
  // The text ends with a line break, so the control counts an empty line after it: 200 lines give
  // a count of 201, and the last written line has index 199, which is 201 - 2.
  EXPECT_GE(lastVisible, SendMessageW(logBox_, EM_GETLINECOUNT, 0, 0) - 2) << "the last line is in view";
}

// The log takes no typing, pasting or cutting, yet its text can be selected and copied, and it
// keeps a window's colours.
TEST_F(MainWindowTest, TheLogIsReadOnlyButCopies) {
  os_->window.SetLogText(u"Up:0\r\nLeft:0\r\n");
  SetFocus(logBox_);
  SendMessageW(logBox_, WM_CHAR, 'x', 0);
  // Cut and clear act on the selection, so without one they would change nothing even in an
  // editable box.
  SendMessageW(logBox_, EM_SETSEL, 0, 4);
  SendMessageW(logBox_, WM_CUT, 0, 0);
  SendMessageW(logBox_, WM_CLEAR, 0, 0);
  // Empties the clipboard so that the text found below can only come from the WM_COPY, not from
  // the cut tried before or from another test.
  ASSERT_TRUE(OpenClipboard(hwnd()));
  EmptyClipboard();
  CloseClipboard();
  SendMessageW(logBox_, EM_SETSEL, 0, 4);
  SendMessageW(logBox_, WM_COPY, 0, 0);
  SendMessageW(logBox_, WM_PASTE, 0, 0);
  EXPECT_EQ(os_->window.LogText(), u"Up:0\r\nLeft:0\r\n");
  std::u16string copied;
  ASSERT_TRUE(OpenClipboard(hwnd()));
  // The clipboard owns this memory: it is not freed here, and the text is copied out before the
  // clipboard is closed.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    copied = static_cast<const char16_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  EXPECT_EQ(copied, u"Up:0");
  // Appends still land, behind what is there.
  os_->window.AppendToLog(u"Down:0\r\n");
  EXPECT_EQ(os_->window.LogText(), u"Up:0\r\nLeft:0\r\nDown:0\r\n");

  HDC dc = GetDC(logBox_);
  // A read-only EDIT asks its parent for colours with WM_CTLCOLORSTATIC, where the default answer
  // would be the grey of a dialog. System colour brushes are shared, so comparing the handles is
  // enough.
  EXPECT_EQ(SendMessageW(hwnd(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(logBox_)),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  ReleaseDC(logBox_, dc);
}

TEST_F(MainWindowTest, GeometryIsInTwipsAtTheScreenDpi) {
  int dpiX = Dpi(LOGPIXELSX), dpiY = Dpi(LOGPIXELSY);
  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd(), &client));
  // The design size is that of the client area, while MoveMainWindow below sets the outer
  // rectangle, frame included.
  EXPECT_EQ(client.right, std::lround(kDesignWidth * dpiX / 1440.0));
  EXPECT_EQ(client.bottom, std::lround(kDesignHeight * dpiY / 1440.0));

  // At 96 dpi this is position 100, 80 and size 500 by 400 pixels.
  os_->window.MoveMainWindow(1500, 1200, 7500, 6000);
  RECT outer;
  ASSERT_TRUE(GetWindowRect(hwnd(), &outer));
  EXPECT_EQ(outer.left, std::lround(1500 * dpiX / 1440.0));
  EXPECT_EQ(outer.top, std::lround(1200 * dpiY / 1440.0));
  EXPECT_EQ(outer.right - outer.left, std::lround(7500 * dpiX / 1440.0));
  EXPECT_EQ(outer.bottom - outer.top, std::lround(6000 * dpiY / 1440.0));
  WindowRect rect = os_->window.MainWindowRect();
  // A window lies on whole pixels, so twips read back can differ from those set by the rounding.
  // One pixel is 15 twips at 96 dpi.
  float pixelX = 1440.0f / dpiX, pixelY = 1440.0f / dpiY;  // one pixel in twips
  EXPECT_NEAR(rect.left, 1500, pixelX);
  EXPECT_NEAR(rect.top, 1200, pixelY);
  EXPECT_NEAR(rect.width, 7500, pixelX);
  EXPECT_NEAR(rect.height, 6000, pixelY);

  os_->window.MoveLogBox(0, 0, 3000, 2000);
  RECT box;
  ASSERT_TRUE(GetWindowRect(logBox_, &box));
  EXPECT_EQ(box.right - box.left, std::lround(3000 * dpiX / 1440.0));
  EXPECT_EQ(box.bottom - box.top, std::lround(2000 * dpiY / 1440.0));
  os_->window.MoveLogBox(0, 0, -120, -400);  // a window made tiny: never a negative size
  ASSERT_TRUE(GetWindowRect(logBox_, &box));
  EXPECT_EQ(box.right - box.left, 0);
  EXPECT_EQ(box.bottom - box.top, 0);

  EXPECT_NEAR(os_->window.ScreenHeightTwips(), GetSystemMetrics(SM_CYSCREEN) * 1440.0f / dpiY, 0.01f);
}

TEST_F(MainWindowTest, ResizeOnFirstShowAndOnEveryStateChange) {
  EXPECT_EQ(resizes_, 0) << "no event while the window is being made";
  os_->window.ShowMainWindow();
  EXPECT_EQ(resizes_, 1) << "first shown";
  os_->window.ShowMainWindow();
  EXPECT_EQ(resizes_, 1) << "showing a shown window changes nothing";

  // Each step leaves the window in a different state from the one before. Only a rise of the
  // counter is asked for, since one ShowWindow may bring more than one resize.
  struct {
    int command;
    WindowState state;
  } steps[] = {{SW_MINIMIZE, WindowState::kMinimized},
               {SW_RESTORE, WindowState::kNormal},
               {SW_MAXIMIZE, WindowState::kMaximized},
               {SW_RESTORE, WindowState::kNormal}};
  for (const auto& step : steps) {
    int before = resizes_;
    ShowWindow(hwnd(), step.command);
    os_->kernel.ProcessMessages();
    EXPECT_EQ(os_->window.MainWindowState(), step.state) << "after ShowWindow " << step.command;
    EXPECT_GT(resizes_, before) << "after ShowWindow " << step.command;
  }
}

TEST_F(MainWindowTest, TheNormalRectangleStaysWhileMinimisedOrMaximised) {
  int dpiX = Dpi(LOGPIXELSX), dpiY = Dpi(LOGPIXELSY);
  float pixelX = 1440.0f / dpiX, pixelY = 1440.0f / dpiY;
  os_->window.ShowMainWindow();
  os_->window.MoveMainWindow(1500, 1200, 7500, 6000);
  // The order matters: the window goes from minimised straight to maximised, and the normal
  // rectangle must survive both before the restore brings it back.
  for (int command : {SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE}) {
    ShowWindow(hwnd(), command);
    os_->kernel.ProcessMessages();
    WindowRect normal = os_->window.MainWindowNormalRect();
    EXPECT_NEAR(normal.left, 1500, pixelX) << "after ShowWindow " << command;
    EXPECT_NEAR(normal.top, 1200, pixelY) << "after ShowWindow " << command;
    EXPECT_NEAR(normal.width, 7500, pixelX) << "after ShowWindow " << command;
    EXPECT_NEAR(normal.height, 6000, pixelY) << "after ShowWindow " << command;
    // After the restore the two rectangles are the same, so the difference is checked for the
    // other two states only.
    if (command != SW_RESTORE) {
      EXPECT_NE(os_->window.MainWindowRect().width, normal.width) << "the window is not in its normal rectangle";
    }
  }
}

TEST(WorkspaceCoordinates, TheWorkAreaOfTheMonitorIsWhereTheyBegin) {
  struct Case {
    const char* what;
    RECT monitor;
    RECT work;
    RECT workspace;
    RECT screen;
  };
  const Case cases[] = {
      {"taskbar at the bottom", {0, 0, 1280, 1024}, {0, 0, 1280, 984}, {100, 60, 500, 360}, {100, 60, 500, 360}},
      {"taskbar at the top", {0, 0, 1280, 1024}, {0, 40, 1280, 1024}, {100, 60, 500, 360}, {100, 100, 500, 400}},
      {"taskbar at the left", {0, 0, 1280, 1024}, {62, 0, 1280, 1024}, {100, 60, 500, 360}, {162, 60, 562, 360}},
      {"a second monitor at the left, bar at its top",
       {-1280, 0, 0, 1024},
       {-1280, 30, 0, 1024},
       {-1200, 60, -800, 360},
       {-1200, 90, -800, 390}},
  };
  for (const Case& c : cases) {
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    monitor.rcMonitor = c.monitor;
    monitor.rcWork = c.work;
    RECT screen = win32::WorkspaceToScreen(c.workspace, monitor);
    EXPECT_EQ(screen.left, c.screen.left) << c.what;
    EXPECT_EQ(screen.top, c.screen.top) << c.what;
    EXPECT_EQ(screen.right, c.screen.right) << c.what;
    EXPECT_EQ(screen.bottom, c.screen.bottom) << c.what;
  }
}

TEST_F(MainWindowTest, ScreensAreTheMonitorsAndTheWorkArea) {
  int dpiX = Dpi(LOGPIXELSX), dpiY = Dpi(LOGPIXELSY);
  ScreenLayout layout = os_->window.Screens();
  ASSERT_EQ(layout.screens.size(), static_cast<size_t>(GetSystemMetrics(SM_CMONITORS)));
  // The primary monitor has its top left corner at 0, 0 by definition.
  HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoA(primary, &info));
  // The results are compared exactly as floats, so sizes are converted from the pixel difference
  // here, not taken as the difference of two converted edges.
  auto twipsX = [&](LONG pixels) { return static_cast<float>(pixels) * 1440.0f / dpiX; };
  auto twipsY = [&](LONG pixels) { return static_cast<float>(pixels) * 1440.0f / dpiY; };
  bool listed = false;
  // The order of the list is left open: the primary monitor may stand anywhere in it.
  for (const WindowRect& screen : layout.screens) {
    listed = listed || (screen.left == twipsX(info.rcMonitor.left) && screen.top == twipsY(info.rcMonitor.top) &&
                        screen.width == twipsX(info.rcMonitor.right - info.rcMonitor.left) &&
                        screen.height == twipsY(info.rcMonitor.bottom - info.rcMonitor.top));
  }
  EXPECT_TRUE(listed) << "the primary monitor is among the screens";
  RECT work = {};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(layout.primaryWorkArea.left, twipsX(work.left));
  EXPECT_EQ(layout.primaryWorkArea.top, twipsY(work.top));
  EXPECT_EQ(layout.primaryWorkArea.width, twipsX(work.right - work.left));
  EXPECT_EQ(layout.primaryWorkArea.height, twipsY(work.bottom - work.top));
}

TEST_F(MainWindowTest, TheSessionsEndIsToldAtTheQuestionAndAtTheEnd) {
  os_->window.ShowMainWindow();
  // One logoff can tell the program twice, at the question and again at the confirmed end, so
  // whatever handles sessionEnding must bear being run twice. An end that was called off adds no
  // call.
  EXPECT_EQ(SendMessageA(hwnd(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE) << "the program lets it end";
  EXPECT_EQ(sessionEnds_, 1);
  SendMessageA(hwnd(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);  // another program said no
  EXPECT_EQ(sessionEnds_, 1);
  SendMessageA(hwnd(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(sessionEnds_, 2);
  EXPECT_EQ(unloads_, 0) << "no close";
  EXPECT_TRUE(IsWindow(hwnd()));
}

TEST_F(MainWindowTest, CloseUnloadsWhileTheWindowExistsThenDestroysIt) {
  os_->window.ShowMainWindow();
  // Fetched while the window exists, since the calls after the close need the procedure's value.
  LParam procedure = os_->hooks.GetWindowLongA(window_, kGwlWndProc);
  ASSERT_TRUE(PostMessageA(hwnd(), WM_CLOSE, 0, 0));
  os_->kernel.ProcessMessages();
  EXPECT_EQ(unloads_, 1);
  EXPECT_TRUE(windowExistedAtUnload_);
  EXPECT_FALSE(IsWindow(hwnd()));
  // What the system may still call once the window is gone does nothing harmful: a hook that
  // resumes after the close hands its WM_DEVICECHANGE on, a tick hands on WM_TIMER with window 0.
  EXPECT_EQ(os_->hooks.CallWindowProcA(procedure, window_, kWmDeviceChange, kDbtDeviceArrival, 0), 0);
  EXPECT_EQ(os_->hooks.CallWindowProcA(procedure, 0, kWmTimer, 1, 0), 0);
  // With the window gone an append is dropped, the log reads as empty and the state falls back to
  // normal.
  os_->window.AppendToLog(u"late");
  EXPECT_EQ(os_->window.LogText(), u"");
  EXPECT_EQ(os_->window.MainWindowState(), WindowState::kNormal);
}

TEST_F(MainWindowTest, CaptionFindsTheWindowAndPostedMessagesReachItsProcedure) {
  std::string caption = win32test::UniqueName("caption");
  os_->window.SetCaption(std::u16string(caption.begin(), caption.end()));
  EXPECT_EQ(os_->programs.FindWindowA(caption.c_str()), window_);
  EXPECT_EQ(os_->programs.FindWindowA((caption + "-none").c_str()), 0);
}

// A hook installed the way the program installs its own, recording what reaches it.
struct HookRecord {
  OsServices* os = nullptr;
  LParam previous = 0;
  std::vector<uint32_t> messages;
  std::vector<std::string> arrivalNames;
};
// A window procedure gets no argument of its own, so the hook finds its record through this
// global. It has to be set before the hook is installed, as RecordingHook does not check for null.
HookRecord* hookRecord = nullptr;

LResult IRDESK_CALLBACK RecordingHook(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  hookRecord->messages.push_back(message);
  if (message == kWmDeviceChange && wParam == kDbtDeviceArrival) {
    // Layout of DEV_BROADCAST_DEVICEINTERFACE_A: size at 0, type at 4, a reserved field at 8, the
    // 16-byte class GUID at 12 and the null-terminated name at 28. A name of 30 characters
    // therefore needs a size of 28 + 30 + 1 = 59. The name is copied because the block belongs to
    // the sender.
    const auto* header = reinterpret_cast<const uint8_t*>(lParam);
    uint32_t size = 0, type = 0;
    std::memcpy(&size, header, 4);
    std::memcpy(&type, header + 4, 4);
    EXPECT_EQ(type, kDbtDevtypDeviceInterface);
    std::string name(reinterpret_cast<const char*>(header + 28));
    EXPECT_EQ(size, 28 + name.size() + 1);
    hookRecord->arrivalNames.push_back(name);
  }
  // Everything is handed on, recorded or not, so the window keeps working while the hook is in
  // place.
  return hookRecord->os->hooks.CallWindowProcA(hookRecord->previous, window, message, wParam, lParam);
}

struct ArrivalCase {
  const char* name;
  bool simulatorInUse;
  bool registered;
  bool expectArrival;
};

class ArrivalTest : public MainWindowTest, public ::testing::WithParamInterface<ArrivalCase> {
 protected:
  // The record is a local of the test body and is gone by now.
  void TearDown() override { hookRecord = nullptr; }
};

TEST_P(ArrivalTest, IrsimNoticeBecomesDeviceArrivalAtTheCurrentProcedure) {
  const ArrivalCase& c = GetParam();
  // Set only after SetUp has made the backend and the window, so the case that expects a delivery
  // also shows that the variable is not read once and for all at creation.
  test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable,
                                            c.simulatorInUse ? std::optional<std::string>("arrival") : std::nullopt);
  uint8_t filter[32] = {32, 0, 0, 0, 5};
  Handle registration =
      os_->hooks.RegisterDeviceNotificationA(window_, filter, sizeof filter, kDeviceNotifyAllInterfaceClasses);
  ASSERT_NE(registration, 0);
  // This case registers and then takes it back, so it shows that unregistering stops the delivery.
  if (!c.registered) {
    EXPECT_NE(os_->hooks.UnregisterDeviceNotification(registration), 0);
  }

  HookRecord record;
  record.os = os_.get();
  hookRecord = &record;
  // Stored before the hook goes in, because the hook may be called from the moment it is installed
  // and passes each message to this procedure.
  record.previous = os_->hooks.GetWindowLongA(window_, kGwlWndProc);
  EXPECT_EQ(os_->hooks.SetWindowLongA(window_, kGwlWndProc, reinterpret_cast<LParam>(&RecordingHook)), record.previous);
  EXPECT_EQ(os_->hooks.GetWindowLongA(window_, kGwlWndProc), reinterpret_cast<LParam>(&RecordingHook));

  // Windows gives every program that registers the same string the same message number, which is
  // how a notice from another process is recognised.
  UINT notice = RegisterWindowMessageA(irsim::kArrivalMessage);
  ASSERT_TRUE(PostMessageA(hwnd(), notice, 0, 0));  // as irsim does
  // Posted behind the notice as a marker: once it has reached the hook, the notice has been
  // processed too, so an empty list of arrivals means none was delivered, not that the queue was
  // left unread.
  ASSERT_NE(os_->programs.PostMessageA(window_, WM_USER + 7, 0, 0), 0);
  os_->kernel.ProcessMessages();

  EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), WM_USER + 7), 1) << "posted messages pass";
  EXPECT_EQ(std::count(record.messages.begin(), record.messages.end(), notice), 0)
      << "the notice itself is the backend's";
  if (c.expectArrival) {
    ASSERT_EQ(record.arrivalNames.size(), 1u);
    EXPECT_EQ(record.arrivalNames[0].rfind("\\\\?\\HID#Vid_10c4&Pid_8253#", 0), 0u) << record.arrivalNames[0];
  } else {
    EXPECT_TRUE(record.arrivalNames.empty());
  }
  // Puts the window's own procedure back while the record still exists; later messages must not
  // reach the hook.
  os_->hooks.SetWindowLongA(window_, kGwlWndProc, record.previous);
  if (c.registered) {
    EXPECT_NE(os_->hooks.UnregisterDeviceNotification(registration), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Win32, ArrivalTest,
                         ::testing::Values(ArrivalCase{"Delivered", true, true, true},
                                           ArrivalCase{"NotRegistered", true, false, false},
                                           ArrivalCase{"SimulatorNotInUse", false, true, false}),
                         [](const ::testing::TestParamInfo<ArrivalCase>& info) { return info.param.name; });

TEST_F(MainWindowTest, MessageBoxKeepsTheMessagesFlowingUntilOk) {
  std::string title = win32test::UniqueName("box");
  bool closed = false;
  // MessageBox returns only when the box is closed, so the closing has to come from a step that
  // runs inside the box's own message loop. The unique title finds this box and no other.
  win32test::PumpStep step(*os_, 50, [&] {
    HWND box = FindWindowA(nullptr, title.c_str());
    closed = box != nullptr && PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  os_->window.MessageBox(u"Type mismatch", std::u16string(title.begin(), title.end()));
  EXPECT_TRUE(step.ran()) << "the timer ran while the box was open";
  EXPECT_TRUE(closed);
}

// A box shows the system's icon of its kind: the icon picture of the box is the one the system
// lends for that kind.
TEST_F(MainWindowTest, AMessageBoxShowsTheIconOfItsKind) {
  const struct {
    BoxKind kind;
    LPCSTR icon;
  } kinds[] = {
      {BoxKind::kInformation, IDI_ASTERISK}, {BoxKind::kWarning, IDI_EXCLAMATION}, {BoxKind::kError, IDI_HAND}};
  for (const auto& k : kinds) {
    const std::string title = win32test::UniqueName("kind");
    HICON shown = nullptr;
    win32test::PumpStep step(*os_, 50, [&] {
      HWND box = FindWindowA(nullptr, title.c_str());
      if (box == nullptr) return;
      // The box's icon is a static control holding an icon.
      for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // A child without an icon answers 0 and leaves the value found so far.
        if (HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0))) shown = icon;
      }
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    os_->window.MessageBox(u"Settings reloaded.", std::u16string(title.begin(), title.end()), k.kind);
    // LoadIconA with a null instance lends a shared system icon, so the same kind gives the same
    // handle and the handles can be compared directly.
    EXPECT_EQ(shown, LoadIconA(nullptr, k.icon)) << static_cast<int>(k.kind);
  }
}

}  // namespace
}  // namespace irdesk
