// The Windows backend's real input and started programs under Wine: a test window brought to the
// front gets keys and clicks from SendInput as a keyboard's and a mouse's own (the key state of its
// thread follows them, as it never does for posted messages) and is the foreground window, with its
// title and program; a program started with variables of its own sees them.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/utf8.h"
#include "platform/os.h"
#include "tests/e2e/win32_tv_window.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_host.h"

namespace irdesk {

void PrintTo(const ForegroundWindowInfo& info, std::ostream* os) {
  *os << "{window " << info.window << ", \"" << Utf8FromText(info.title) << "\", \"" << Utf8FromText(info.program)
      << "\"}";
}

namespace {

using e2e::HeldKeys;
using e2e::TvWindow;
using e2e::WindowMessage;
using namespace std::chrono_literals;

// A Unicode top-level window on a thread of its own that pumps its messages (an ANSI window, such
// as TvWindow's, keeps its title in the code page).
class UnicodeWindow {
 public:
  explicit UnicodeWindow(const wchar_t* title) {
    std::promise<HWND> made;
    thread_ = std::thread([this, title, &made] {
      HWND window = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 240, 120, nullptr,
                                    nullptr, nullptr, nullptr);
      threadId_ = GetCurrentThreadId();
      made.set_value(window);
      MSG message;
      while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
      if (window != nullptr) DestroyWindow(window);
    });
    window_ = made.get_future().get();
  }
  ~UnicodeWindow() {
    if (window_ != nullptr) PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  UnicodeWindow(const UnicodeWindow&) = delete;
  UnicodeWindow& operator=(const UnicodeWindow&) = delete;

  HWND handle() const { return window_; }

 private:
  std::thread thread_;
  DWORD threadId_ = 0;
  HWND window_ = nullptr;
};

// Message and wParam: the lParam of real input carries scan codes and flags of the system's own.
std::vector<std::pair<UINT, WPARAM>> Kinds(const std::vector<WindowMessage>& messages) {
  std::vector<std::pair<UINT, WPARAM>> kinds;
  for (const WindowMessage& m : messages) kinds.emplace_back(m.message, m.wParam);
  return kinds;
}

TEST(RealInput, KeysReachTheWindowBroughtToTheFrontWithTheModifiersHeld) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  TvWindow other("Other");
  TvWindow tv;
  ASSERT_NE(tv.handle(), nullptr);
  // The other window first: the front changes hands from one program's window to another's.
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(reinterpret_cast<intptr_t>(other.handle()))));
  ASSERT_EQ(GetForegroundWindow(), other.handle());

  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(reinterpret_cast<intptr_t>(tv.handle()))));
  EXPECT_EQ(GetForegroundWindow(), tv.handle());
  // Ctrl+Shift+T, as the chord's strokes come.
  ASSERT_TRUE(os->programs.SendKeyInput(
      {{kVkControl, true}, {kVkShift, true}, {'T', true}, {'T', false}, {kVkShift, false}, {kVkControl, false}}));
  const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_SHIFT},
                                                         {WM_KEYDOWN, 'T'},        {WM_KEYUP, 'T'},
                                                         {WM_KEYUP, VK_SHIFT},     {WM_KEYUP, VK_CONTROL}};
  EXPECT_EQ(Kinds(tv.WaitForMessages(expected.size(), 5000ms)), expected);
  ASSERT_EQ(tv.Held().size(), expected.size());
  EXPECT_EQ(tv.Held()[2], (HeldKeys{true, true, false})) << "T came with Ctrl and Shift down";
  EXPECT_EQ(tv.Held()[5], (HeldKeys{false, false, false}));
  EXPECT_NE(tv.Messages()[2].lParam & 0x00FF0000, 0) << "a keyboard's scan code";
  EXPECT_TRUE(other.Messages().empty());

  // Alt makes the keys system keys, as the keyboard's own Alt does.
  ASSERT_TRUE(os->programs.SendKeyInput({{kVkMenu, true}, {'X', true}, {'X', false}, {kVkMenu, false}}));
  Sleep(200);
  const std::vector<WindowMessage> all = tv.Messages();
  ASSERT_GE(all.size(), expected.size() + 3);
  EXPECT_EQ(all[expected.size()].message, static_cast<UINT>(WM_SYSKEYDOWN));
  EXPECT_EQ(all[expected.size() + 1].message, static_cast<UINT>(WM_SYSKEYDOWN));
  EXPECT_EQ(all[expected.size() + 1].wParam, static_cast<WPARAM>('X'));
}

TEST(RealInput, ClicksLandAtTheClientOriginOfTheWindow) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  TvWindow tv;
  const Handle handle = static_cast<Handle>(reinterpret_cast<intptr_t>(tv.handle()));
  ASSERT_TRUE(os->programs.BringWindowToFront(handle));
  ASSERT_TRUE(os->programs.SendClickInput(handle, 2));
  const std::vector<WindowMessage> expected = {
      {WM_LBUTTONDOWN, MK_LBUTTON, 0}, {WM_LBUTTONUP, 0, 0}, {WM_LBUTTONDBLCLK, MK_LBUTTON, 0}, {WM_LBUTTONUP, 0, 0}};
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);
  POINT cursor{};
  GetCursorPos(&cursor);
  ScreenToClient(tv.handle(), &cursor);
  EXPECT_EQ(cursor.x, 0);
  EXPECT_EQ(cursor.y, 0);

  EXPECT_FALSE(os->programs.BringWindowToFront(0));
  EXPECT_FALSE(os->programs.SendClickInput(0x7FFF0000, 1)) << "no such window";
}

TEST(RealInput, AMinimisedWindowIsRestoredAtTheFront) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  TvWindow tv;
  ShowWindow(tv.handle(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(tv.handle()));
  ASSERT_TRUE(os->programs.BringWindowToFront(static_cast<Handle>(reinterpret_cast<intptr_t>(tv.handle()))));
  EXPECT_FALSE(IsIconic(tv.handle()));
  EXPECT_EQ(GetForegroundWindow(), tv.handle());
}

// The window in front as it changes hands, with its whole title (characters beyond the code page
// too) and the file name of its program, this test's: under the handle FindWindowA gives.
TEST(RealInput, TheForegroundWindowIsTheOneInFrontWithItsTitleAndProgram) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  TvWindow other("Other");
  UnicodeWindow tv(L"T\u00e9l\u00e9 \u2013 \u4e2d\u6587");
  ASSERT_NE(tv.handle(), nullptr);
  const Handle otherHandle = static_cast<Handle>(reinterpret_cast<intptr_t>(other.handle()));
  const Handle tvHandle = static_cast<Handle>(reinterpret_cast<intptr_t>(tv.handle()));
  const ForegroundWindowInfo rows[] = {
      {otherHandle, u"Other", u"win32_real_input.exe"},
      {tvHandle, u"T\u00e9l\u00e9 \u2013 \u4e2d\u6587", u"win32_real_input.exe"},
      {otherHandle, u"Other", u"win32_real_input.exe"},
  };
  for (const ForegroundWindowInfo& row : rows) {
    ASSERT_TRUE(os->programs.BringWindowToFront(row.window));
    EXPECT_EQ(os->programs.ForegroundWindow(), row);
  }
  EXPECT_EQ(os->programs.FindWindowA("Other"), otherHandle);
}

TEST(StartProgram, GivesTheVariablesOnTopOfThisEnvironmentAndDoesNotWait) {
  std::unique_ptr<OsServices> os = CreateNativeOs();
  test_support::ScopedEnvironment inherited("IRDESK_BUTTON", "from the parent");  // replaced
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  const std::string record = std::string(temp) + "irdesk-start-program-" + std::to_string(GetCurrentProcessId());
  DeleteFileA(record.c_str());
  const ProgramId id = os->programs.StartProgram("cmd.exe /c echo %IRDESK_BUTTON% %IRDESK_REPEAT%>\"" + record + "\"",
                                                 {{"IRDESK_BUTTON", "Guide"}, {"IRDESK_REPEAT", "2"}});
  ASSERT_NE(id, 0u);
  std::string recorded;
  for (int i = 0; i < 500 && recorded.find('\n') == std::string::npos; ++i) {
    Sleep(10);
    recorded = test_support::FileBytes(record);
  }
  EXPECT_EQ(recorded, "Guide 2\r\n");
  // Running until it has ended, then never again; an id never given runs nothing.
  for (int i = 0; i < 500 && os->programs.ProgramRunning(id); ++i) Sleep(10);
  EXPECT_FALSE(os->programs.ProgramRunning(id));
  EXPECT_FALSE(os->programs.ProgramRunning(id + 1));
  const ProgramId waiting = os->programs.StartProgram("cmd.exe /c ping -n 3 127.0.0.1", {});
  ASSERT_NE(waiting, 0u);
  EXPECT_NE(waiting, id);
  EXPECT_TRUE(os->programs.ProgramRunning(waiting)) << "ends after about two seconds";
  DeleteFileA(record.c_str());
  // What cannot start says why, in the system's words.
  std::string failure;
  EXPECT_FALSE(os->programs.StartProgram("c:\\irdesk-no-such-folder\\guide.exe --today", {}, &failure));
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(failure.find_first_of("\r\n"), std::string::npos) << failure;
  EXPECT_NE(failure.rfind("error ", 0), 0u) << "the system has a text for a missing path: " << failure;
  std::string processFailure;
  EXPECT_FALSE(os->programs.StartProcess("c:\\irdesk-no-such-folder\\shutdown.exe -s", kSwShowNormal, &processFailure));
  EXPECT_EQ(processFailure, failure) << "a process that cannot start says why as a program does";
  EXPECT_EQ(os->programs.CommandLineProblem("guide \"today"), "") << "CreateProcess takes any text";
}

}  // namespace
}  // namespace irdesk
