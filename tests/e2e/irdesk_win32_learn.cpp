// Learning buttons and settings that reload themselves, with the real irdesk.exe under Wine and
// irsim as its receiver: irdesk.exe --learn NAME and its exit codes, the system menu's commands
// sent as WM_SYSCOMMAND (the name dialog and the About box saved as screenshots), and
// Settings.ini edited, locked and given a new Baud under the running program.
#include "app/window_menu.h"
#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

constexpr char kDown[] = "000101110110101100011010011";
constexpr char kLeft[] = "000101110110101100011000111";
constexpr char kMute[] = "000101110110101100011100001";
constexpr char kOther[] = "000101110110101100011100010";
// The commands of the system menu, as WM_SYSCOMMAND values.
constexpr WPARAM kLearnCommand = kMenuLearnButton;
constexpr WPARAM kOpenCommand = kMenuOpenSettings;
constexpr WPARAM kReloadCommand = kMenuReloadSettings;
constexpr WPARAM kAboutCommand = kMenuAbout;

// In the plain form that Wine's writer keeps: no blank lines, CR LF after every line.
const std::string kBefore =
    "; the living room\r\n[Settings]\r\nTheme=dark\r\n[Codes]\r\nShowNotMatching=0\r\nMax=1\r\n0=" +
    std::string(kDefaultCode) + ";Up\r\n1=" + kDown + ";Down\r\n[COM]\r\nBaud=4800\r\n";

std::string WithEntry(int max, const std::string& entry) {
  std::string after = kBefore;
  after.replace(after.find("Max=1"), 5, "Max=" + std::to_string(max));
  after.insert(after.find("[COM]"), std::to_string(max) + "=" + entry + "\r\n");
  return after;
}

// A top-level window of the dialog class with that title, owned by `owner`, once it shows.
HWND DialogOf(HWND owner, const char* title, std::chrono::milliseconds limit = 5000ms) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowA("#32770", title);
        return found != nullptr && GetWindow(found, GW_OWNER) == owner && IsWindowVisible(found);
      },
      limit);
  return found != nullptr && GetWindow(found, GW_OWNER) == owner ? found : nullptr;
}

// The message box titled title that a window of the process shows, once it does.
HWND BoxOfProcess(DWORD process, const char* title, std::chrono::milliseconds limit) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = nullptr;
        for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", title); box != nullptr && found == nullptr;
             box = FindWindowExA(nullptr, box, "#32770", title)) {
          DWORD owner = 0;
          GetWindowThreadProcessId(box, &owner);
          if (owner == process && IsWindowVisible(box)) found = box;
        }
        return found != nullptr;
      },
      limit);
  return found;
}

// OK, as a user presses it; again should the box not have been ready for it yet.
void CloseBox(HWND box) {
  for (int attempt = 0; attempt < 5 && IsWindow(box); ++attempt) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitUntil([&] { return !IsWindow(box); }, 2000ms);
  }
}

class IrdeskLearnTest : public IrdeskWin32Test {
 protected:
  // irdesk.exe --learn "name", with the presses of `script` (none: no receiver), to its end: the
  // box that tells the result is read (into shown_) and closed with OK, as a user does.
  std::optional<DWORD> Learn(const std::string& name, const std::string& script = "",
                             std::chrono::milliseconds limit = 20000ms) {
    if (!script.empty()) StartIrsim(script);
    Process& irdesk = StartProcess("--learn \"" + name + "\"");
    shown_.clear();
    HWND box = BoxOfProcess(irdesk.id(), "irdesk", limit);
    if (box == nullptr) return irdesk.Wait(0ms);
    for (HWND child = FindWindowExA(box, nullptr, "Static", nullptr); child != nullptr;
         child = FindWindowExA(box, child, "Static", nullptr)) {
      char text[512] = {};
      if (GetWindowTextA(child, text, sizeof text) > 0) shown_ += text;
    }
    EXPECT_EQ(irdesk.Wait(200ms), std::nullopt) << "the program waits until the box is closed";
    CloseBox(box);
    return irdesk.Wait(10000ms);
  }

  std::string shown_;  // what the last Learn's box said
};

// A program with a window has no console: the help goes to the standard output its starter gave
// it (a script's pipe), and the program then ends.
TEST_F(IrdeskLearnTest, HelpGoesToTheStandardOutputGiven) {
  for (const char* option : {"/?", "--help", "--version"}) {
    SCOPED_TRACE(option);
    Process& irdesk = StartProcess(option);
    const std::optional<std::string> first = irdesk.ReadLine(10000ms);
    if (std::string(option) == "--version") {
      EXPECT_EQ(first, "irdesk " IRDESK_VERSION "\r") << "a line of its own, ended by CR LF";
    } else {
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->rfind("usage: irdesk [--settings FILE] [--learn NAME]", 0), 0u) << *first;
      bool exitCodes = false;
      while (const std::optional<std::string> line = irdesk.ReadLine(2000ms)) {
        exitCodes = exitCodes || line->find("Exit codes: 0 learned") != std::string::npos;
      }
      EXPECT_TRUE(exitCodes) << "the help names the exit codes";
    }
    EXPECT_EQ(irdesk.Wait(10000ms), DWORD{0});
    EXPECT_EQ(BoxOfProcess(irdesk.id(), "irdesk", 0ms), nullptr) << "no box besides";
  }
  EXPECT_EQ(Settings(), "") << "nothing started";
}

// Without a standard output or a console to write to (a start from the desktop), the help comes in
// a box.
TEST_F(IrdeskLearnTest, HelpComesInABoxWithTheOptionsAndTheExitCodes) {
  for (const char* option : {"/?", "--version"}) {
    SCOPED_TRACE(option);
    Process& irdesk = StartProcess(option, false);
    HWND box = BoxOfProcess(irdesk.id(), "irdesk", 10000ms);
    ASSERT_NE(box, nullptr);
    std::string text;
    for (HWND child = FindWindowExA(box, nullptr, "Static", nullptr); child != nullptr;
         child = FindWindowExA(box, child, "Static", nullptr)) {
      char part[2048] = {};
      if (GetWindowTextA(child, part, sizeof part) > 0) text += part;
    }
    if (std::string(option) == "/?") {
      EXPECT_EQ(text.rfind("usage: irdesk [--settings FILE] [--learn NAME]", 0), 0u) << text;
      EXPECT_NE(text.find("Exit codes: 0 learned"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "irdesk " IRDESK_VERSION);
    }
    CloseBox(box);
    EXPECT_EQ(irdesk.Wait(10000ms), DWORD{0});
  }
  EXPECT_EQ(Settings(), "") << "nothing started";
}

TEST_F(IrdeskLearnTest, LearnOnceAddsTheEntryFromTwoEqualPressesAndEndsWith0) {
  WriteSettings(kBefore);
  EXPECT_EQ(Learn("Mute", std::string("press ") + kMute + "\nwait 100\npress " + kMute + "\nwait 2000\n"), DWORD{0});
  EXPECT_EQ(shown_, std::string("Learned \"Mute\": ") + kMute + " (entry 2).");
  EXPECT_EQ(Settings(), WithEntry(2, std::string(kMute) + ";Mute")) << "the placement stays as it was, too";
}

TEST_F(IrdeskLearnTest, LearnOnceStartsThePairAgainWhenThePressesDiffer) {
  WriteSettings(kBefore);
  EXPECT_EQ(Learn("Mute", std::string("press ") + kMute + "\nwait 100\npress " + kOther + "\nwait 100\npress " +
                              kOther + "\nwait 100\npress " + kOther + "\nwait 2000\n"),
            DWORD{0});
  EXPECT_EQ(Settings(), WithEntry(2, std::string(kOther) + ";Mute"));
}

TEST_F(IrdeskLearnTest, WhatCannotBeLearnedEndsWithExitCode3AndTheFileAsItWas) {
  struct Row {
    const char* what;
    std::string name;
    std::string settings;
    std::string press;
  };
  const std::vector<Row> rows = {
      {"empty name", "", kBefore, ""},
      {"line break", "Vol\nup", kBefore, ""},
      {"colon", "Ch:1", kBefore, ""},
      {"equals", "A=B", kBefore, ""},
      {"leading 1", "1st", kBefore, ""},
      {"code beginning with 1", "Mute", kBefore, "1011101"},
      {"code in the table", "Mute", kBefore, kDown},
      {"full table", "Mute", "[Codes]\r\nMax=32766\r\n", ""},
      {"terminal mode", "Mute", "[COM]\r\nBaud=9600\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteSettings(row.settings);
    EXPECT_EQ(Learn(row.name, row.press.empty() ? "" : "press " + row.press + "\nwait 2000\n"), DWORD{3});
    EXPECT_EQ(shown_.rfind("Not learned", 0), 0u) << shown_;
    EXPECT_EQ(Settings(), row.settings);
    irsims_.clear();
    programs_.clear();
  }
}

TEST_F(IrdeskLearnTest, LearnOnceEndsWith1After30SecondsWithoutAPress) {
  WriteSettings(kBefore);
  const DWORD start = GetTickCount();
  EXPECT_EQ(Learn("Mute", "wait 34000\n", 40000ms), DWORD{1});
  EXPECT_NE(shown_.find("no press"), std::string::npos) << shown_;
  EXPECT_GE(GetTickCount() - start, 29900u);
  EXPECT_EQ(Settings(), kBefore);
}

TEST_F(IrdeskLearnTest, TheSystemMenusCommandsLearnReloadOpenAndTellAbout) {
  WriteSettings("[Codes]\r\nMax=0\r\n0=" + std::string(kDefaultCode) + ";Up\r\n");
  TvWindow tv;
  // The presses come after the name has been given (the test needs far less than the wait).
  Process& irsim = StartIrsim(std::string("wait 2500\npress ") + kLeft + "\nwait 100\npress " + kLeft +
                              "\nwait 400\npress " + kLeft + "\nwait 300\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.ReadLine(), BaudLine(4800));

  // The system menu, opened as Alt+Space opens it, for a person to look at: its items cannot be
  // read from another process under Wine (tests/win32/system_menu.cpp reads them in-process).
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE));
  HWND menu = nullptr;
  EXPECT_TRUE(
      WaitUntil([&] { return (menu = FindWindowA("#32768", nullptr)) != nullptr && IsWindowVisible(menu); }, 5000ms));
  if (menu != nullptr) {
    RedrawWindow(menu, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_TRUE(SaveScreenshot(menu, "e2e_irdesk_win32_system_menu.bmp"));
    PostMessageA(window(), WM_KEYDOWN, VK_ESCAPE, 0);
    if (!WaitUntil([&] { return !IsWindowVisible(menu); }, 3000ms)) {
      DWORD_PTR ignored = 0;  // the system's own way to end a menu, should the key not reach it
      SendMessageTimeoutA(window(), WM_CANCELMODE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    EXPECT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }, 5000ms));
  }

  // "Learn a button...": the dialog asks for the name; OK starts learning.
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, kLearnCommand, 0));
  HWND dialog = DialogOf(window(), "Learn a button");
  ASSERT_NE(dialog, nullptr) << "no dialog asked for the name";
  HWND field = FindWindowExA(dialog, nullptr, "EDIT", nullptr);
  ASSERT_NE(field, nullptr);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Left"), SMTO_ABORTIFHUNG, 5000, &ignored);
  EXPECT_NE(FindWindowExA(dialog, nullptr, "BUTTON", "OK"), nullptr);
  EXPECT_NE(FindWindowExA(dialog, nullptr, "BUTTON", "Cancel"), nullptr);
  // Painted whole before it is taken (the program paints its controls one by one).
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_TRUE(SaveScreenshot(dialog, "e2e_irdesk_win32_learn_dialog.bmp"));
  ASSERT_TRUE(PostMessageA(dialog, WM_COMMAND, IDOK, 0));
  const std::string learned = std::string(
                                  "Learning \"Left\": press the button on the remote.\r\n"
                                  "Press \"Left\" once more to confirm.\r\n"
                                  "Learned \"Left\": ") +
                              kLeft +
                              " (entry 1).\r\n"
                              "Settings reloaded: 2 buttons.\r\nLeft:0\r\n";
  EXPECT_EQ(WaitForLog(learned, 10000ms), learned);
  const std::vector<WindowMessage> left = {KeyDown(VK_LEFT), KeyUp(VK_LEFT)};
  EXPECT_EQ(tv.WaitForMessages(2, 5000ms), left) << "the learned button acts at once; the two presses before did not";
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();

  // "Reload settings".
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, kReloadCommand, 0));
  EXPECT_EQ(WaitForLog(learned + "Settings reloaded: 2 buttons.\r\n"), learned + "Settings reloaded: 2 buttons.\r\n");

  // "About irdesk": a message box of the program's window.
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, kAboutCommand, 0));
  HWND about = DialogOf(window(), "About irdesk");
  ASSERT_NE(about, nullptr);
  RedrawWindow(about, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  EXPECT_TRUE(SaveScreenshot(about, "e2e_irdesk_win32_about.bmp"));
  ASSERT_TRUE(PostMessageA(about, WM_COMMAND, IDOK, 0));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(about); }, 5000ms));

  // "Open Settings.ini": the shell opens it with the program for .ini files (Notepad here).
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, kOpenCommand, 0));
  HWND notepad = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return (notepad = FindWindowA(nullptr, "Settings.ini - Notepad")) != nullptr; }, 15000ms))
      << "no editor showed the file";
  if (notepad != nullptr) PostMessageA(notepad, WM_CLOSE, 0, 0);

  // "Exit": irdesk ends as its close does, the placement written.
  ASSERT_TRUE(PostMessageA(window(), WM_SYSCOMMAND, kMenuExit, 0));
  EXPECT_EQ(irdesk.Wait(10000ms), DWORD{0});
  EXPECT_NE(Settings().find(std::string("1=") + kLeft + ";Left\r\n"), std::string::npos);
  EXPECT_NE(Settings().find("[Settings]\r\nLeft="), std::string::npos) << Settings();
  EXPECT_EQ(tv.Messages(), left) << "nothing more";
}

TEST_F(IrdeskLearnTest, AnEditActsAtOnceALockedFileKeepsTheTableAndANewBaudMakesATerminal) {
  const std::string upOnly = "[Codes]\r\nMax=0\r\n0=" + std::string(kDefaultCode) + ";Up\r\n";
  const std::string upAndLeft =
      "[Codes]\r\nMax=1\r\n0=" + std::string(kDefaultCode) + ";Up\r\n1=" + kLeft + ";Left\r\n";
  WriteSettings(upOnly);
  TvWindow tv;
  // Each step of the test below takes a fraction of the wait before the next report.
  Process& irsim = StartIrsim(std::string("wait 2000\npress ") + kLeft + "\nwait 3000\npress " + kLeft +
                              "\nwait 3000\ntext Hello\nwait 500\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);

  // Edited by the user while the program runs.
  WriteSettings(upAndLeft);
  std::string log = "Settings reloaded: 2 buttons.\r\n";
  EXPECT_EQ(WaitForLog(log), log);
  log += "Left:0\r\n";
  EXPECT_EQ(WaitForLog(log), log);
  const std::vector<WindowMessage> left = {KeyDown(VK_LEFT), KeyUp(VK_LEFT)};
  EXPECT_EQ(tv.WaitForMessages(2, 5000ms), left);

  // Another program opens the file without sharing and changes it: it cannot be read now.
  HANDLE locked = CreateFileA(SettingsPath().c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  SetFilePointer(locked, 0, nullptr, FILE_END);
  WriteFile(locked, "; x\r\n", 5, &written, nullptr);
  log += "Settings.ini cannot be read (" + SettingsPath() + "): the settings in force stay.\r\n";
  EXPECT_EQ(WaitForLog(log), log);
  log += "Left:0\r\n";
  EXPECT_EQ(WaitForLog(log), log) << "the table in force went";
  CloseHandle(locked);
  EXPECT_EQ(tv.WaitForMessages(4, 5000ms).size(), 4u);

  // A new Baud: the receiver starts again as a terminal.
  WriteSettings(upAndLeft + "[COM]\r\nBaud=9600\r\n");
  log += "Settings reloaded: 2 buttons.\r\n";
  EXPECT_EQ(WaitForLog(log), log);
  EXPECT_TRUE(WaitUntil([&] { return Caption(window()) == "Baud: 9600"; }, 2000ms));
  log += "Hello";
  EXPECT_EQ(WaitForLog(log, 8000ms), log);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(irsim.ReadLine(0ms), BaudLine(4800));
  EXPECT_EQ(irsim.ReadLine(0ms), BaudLine(9600)) << "the restart sent the new Baud";
  EXPECT_TRUE(CloseIrdesk(irdesk));
  EXPECT_EQ(tv.Messages().size(), 4u) << "a terminal acts on nothing";
}

}  // namespace
}  // namespace irdesk::e2e
