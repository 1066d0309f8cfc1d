// The window menu and the text dialog of the real Windows backend under Wine: the items appended
// to the window's system menu, WM_SYSCOMMAND with each reaching the command event (and the
// system's own commands still working), and the modal dialog that asks for a line of text.
#include <gtest/gtest.h>

#include "win32/pipe_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace irdesk {
namespace {

class SystemMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainWindowEvents events;
    events.command = [this](uint32_t id) { commands_.push_back(id); };
    window_ = reinterpret_cast<HWND>(static_cast<intptr_t>(os_->window.CreateMainWindow(6135, 13335, events)));
    ASSERT_NE(window_, nullptr);
    os_->window.ShowMainWindow();
  }

  std::wstring ItemText(HMENU menu, int position) {
    wchar_t text[64] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
    return text;
  }

  std::unique_ptr<OsServices> os_ = CreateNativeOs();
  HWND window_ = nullptr;
  std::vector<uint32_t> commands_;
};

TEST_F(SystemMenuTest, ItemsComeAfterASeparatorAndTheirCommandsReachTheProgram) {
  HMENU menu = GetSystemMenu(window_, FALSE);
  ASSERT_NE(menu, nullptr);
  const int before = GetMenuItemCount(menu);
  // 0x1011 breaks the rule of system commands (a low bit set) and 0xF010 is the system's own.
  os_->window.AddWindowMenuItems(
      {{0x1010, u"Learn a button..."}, {0x1011, u"Broken"}, {0xF010, u"Move?"}, {0x1020, u"Open Settings.ini"}});
  ASSERT_EQ(GetMenuItemCount(menu), before + 3);
  EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(before), MF_BYPOSITION) & MF_SEPARATOR,
            static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(menu, before + 1), 0x1010u);
  EXPECT_EQ(ItemText(menu, before + 1), L"Learn a button...");
  EXPECT_EQ(GetMenuItemID(menu, before + 2), 0x1020u);
  EXPECT_EQ(ItemText(menu, before + 2), L"Open Settings.ini");

  // The system uses the low four bits itself: the command is the value without them.
  SendMessageW(window_, WM_SYSCOMMAND, 0x1010, 0);
  SendMessageW(window_, WM_SYSCOMMAND, 0x1020 | 0x3, 0);
  PostMessageW(window_, WM_SYSCOMMAND, 0x1010, 0);
  os_->kernel.ProcessMessages();
  EXPECT_EQ(commands_, (std::vector<uint32_t>{0x1010, 0x1020, 0x1010}));

  SendMessageW(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(IsIconic(window_)) << "the system's own commands go on as before";
  EXPECT_EQ(commands_.size(), 3u);
}

TEST_F(SystemMenuTest, TheTextDialogGivesTheTextForOkAndNothingForEscape) {
  struct Row {
    const char* what;
    const wchar_t* typed;
    bool escape;
    bool accepted;
    Text answer;
  };
  const std::vector<Row> rows = {
      {"OK", L"Vol \u00e9 up", false, true, u"Vol \u00e9 up"},
      {"Escape", L"ignored", true, false, u"before"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string title = win32test::UniqueName("ask");
    bool found = false;
    bool buttons = false;
    win32test::PumpStep step(*os_, 100, [&] {
      HWND dialog = FindWindowA(nullptr, title.c_str());
      found = dialog != nullptr;
      if (!found) return;
      HWND field = FindWindowExW(dialog, nullptr, L"EDIT", nullptr);
      buttons = FindWindowExW(dialog, nullptr, L"BUTTON", L"OK") != nullptr &&
                FindWindowExW(dialog, nullptr, L"BUTTON", L"Cancel") != nullptr;
      SetWindowTextW(field, row.typed);
      if (row.escape) {
        // As the keyboard gives it to the field, through the dialog's own loop (not to whatever
        // has the focus: other programs of the session may have taken it).
        PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
      } else {
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
      }
    });
    Text answer = u"before";
    const bool accepted = os_->window.AskText(Text(title.begin(), title.end()), u"Name of the button:", answer);
    EXPECT_TRUE(found) << "no dialog with the title";
    EXPECT_TRUE(buttons) << "no OK and Cancel buttons";
    EXPECT_EQ(accepted, row.accepted);
    EXPECT_EQ(answer, row.answer);
  }
}

TEST_F(SystemMenuTest, CloseMainWindowRunsTheUnloadAsTheUsersCloseDoes) {
  int unloads = 0;
  MainWindowEvents events;
  events.unload = [&] { ++unloads; };
  std::unique_ptr<OsServices> os = CreateNativeOs();
  HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(os->window.CreateMainWindow(6135, 13335, events)));
  ASSERT_NE(window, nullptr);
  os->window.CloseMainWindow();
  EXPECT_EQ(unloads, 0) << "the close comes from the message processing";
  os->kernel.ProcessMessages();
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace irdesk
