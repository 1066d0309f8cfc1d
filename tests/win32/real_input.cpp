// The Windows backend's real input and started programs under Wine: a test window brought to the
// front gets keys and clicks from SendInput as a keyboard's and a mouse's own (the key state of its
// thread follows them, as it never does for posted messages), and a program started with
// variables of its own sees them.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os.h"
#include "tests/e2e/win32_tv_window.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_host.h"

namespace irdesk {
namespace {

using e2e::HeldKeys;
using e2e::TvWindow;
using e2e::WindowMessage;
using namespace std::chrono_literals;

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
  EXPECT_EQ(os->programs.CommandLineProblem("guide \"today"), "") << "CreateProcess takes any text";
}

}  // namespace
}  // namespace irdesk
