// The section "Actions" of the real irdesk.exe under Wine, with irsim as its receiver: posted
// chords to the window titled "TV" and to another, repeat and none, a run action recorded by a
// program of the tests' own, a value the program cannot use logged at start-up, SendInput to the
// window brought to the front (its thread's key state follows, as it never does for posted
// keys) and to whatever has the front; and Wine's own Notepad, which takes no posted keys on its
// frame, typed into.
//
// No button here is a shutdown: the built-in "Off" is never pressed and no value names shutdown.
#include "tests/e2e/baud_line.h"
#include "tests/e2e/win32_irdesk_fixture.h"
#include "tests/e2e/press_scripts.h"

namespace irdesk::e2e {
namespace {

using IrdeskActionsTest = IrdeskWin32Test;

std::vector<std::pair<UINT, WPARAM>> Kinds(const std::vector<WindowMessage>& messages) {
  std::vector<std::pair<UINT, WPARAM>> kinds;
  for (const WindowMessage& m : messages) kinds.emplace_back(m.message, m.wParam);
  return kinds;
}

// Gives window the front from this test, as a user's click would. Asked again while the front
// does not follow: a program that starts may take the front back a moment later on a loaded
// machine.
bool MakeForeground(HWND window) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    HWND foreground = GetForegroundWindow();
    DWORD self = GetCurrentThreadId();
    DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    bool attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
    SetForegroundWindow(window);
    if (attached) AttachThreadInput(self, other, FALSE);
    if (WaitUntil([&] { return GetForegroundWindow() == window; }, 1000ms)) return true;
  }
  return false;
}

TEST_F(IrdeskActionsTest, TheSectionChoosesWhatEachButtonDoesAndLogsWhatItCannotUse) {
  const std::string record = folder_ + "\\run-record.txt";
  test_support::ScopedEnvironment recordVariable("IRDESK_RUN_RECORD", record);
  WriteSettings(
      "[Codes]\r\nMax=6\r\n0=0001;Red\r\n1=0002;Next\r\n2=0003;Vol\r\n3=0004;Up\r\n4=0005;Top\r\n"
      "5=0006;Guide\r\n6=0007;Down\r\n"
      "[Actions]\r\n"
      "Red=key Ctrl+Shift+R\r\n"
      "Next=key Ctrl+Right, window=Kodi\r\n"
      "Vol=key VolumeUp, repeat\r\n"
      "Up=none\r\n"
      "Top=key Ctl+T\r\n"
      "Guide=run \"" +
      WindowsPath(RUN_RECORDER_BINARY) + "\" --today \"a b\", repeat\r\n");
  TvWindow tv;
  TvWindow kodi("Kodi");
  Process& irsim = StartIrsim(
      "wait 300\n"
      "press 0001\nrepeat\nwait 100\n"  // Red: no repeat
      "press 0002\nwait 100\n"
      "press 0003\nrepeat\nwait 50\nrepeat\nwait 100\n"  // Vol: on every repeat
      "press 0004\nwait 100\npress 0005\nwait 100\n"
      "press 0006\nrepeat\nwait 100\n"
      "press 0007\nwait 200\n");  // the built-in Down, the last
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  const std::string log =
      "[Actions] Top: unknown key 'Ctl'\r\n"
      "Red:0\r\nRed:1\r\nNext:0\r\nVol:0\r\nVol:1\r\nVol:2\r\nUp:0\r\nTop:0\r\nGuide:0\r\nGuide:1\r\nDown:0\r\n";
  EXPECT_EQ(WaitForLog(log), log);

  std::vector<WindowMessage> expected = {KeyDown(VK_CONTROL), KeyDown(VK_SHIFT), KeyDown('R'),
                                         KeyUp('R'),          KeyUp(VK_SHIFT),   KeyUp(VK_CONTROL)};
  for (int i = 0; i < 3; ++i) {
    expected.push_back(KeyDown(VK_VOLUME_UP));
    expected.push_back(KeyUp(VK_VOLUME_UP));
  }
  expected.push_back(KeyDown(VK_DOWN));
  expected.push_back(KeyUp(VK_DOWN));
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);
  const std::vector<WindowMessage> next = {KeyDown(VK_CONTROL), KeyDown(VK_RIGHT), KeyUp(VK_RIGHT), KeyUp(VK_CONTROL)};
  EXPECT_EQ(kodi.WaitForMessages(next.size(), 5000ms), next);

  const std::string runs = "button=Guide repeat=0 args=[--today][a b]\nbutton=Guide repeat=1 args=[--today][a b]\n";
  EXPECT_TRUE(WaitUntil([&] { return FileBytes(record).size() >= runs.size(); }, 5000ms));
  std::string recorded = FileBytes(record);
  // The two programs run side by side: their lines may come in either order.
  EXPECT_TRUE(recorded == runs || recorded == runs.substr(runs.find('\n') + 1) + runs.substr(0, runs.find('\n') + 1))
      << recorded;
  Sleep(200);
  EXPECT_EQ(tv.Messages(), expected) << "nothing more";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskActionsTest, FocusBringsTheTargetToTheFrontAndGlobalSendsToWhateverHasIt) {
  WriteSettings(
      "[Codes]\r\nMax=2\r\n0=0001;Red\r\n1=0002;Sel\r\n2=0003;Mute\r\n"
      "[Actions]\r\nRed=key Ctrl+T, focus\r\nSel=dblclick, focus\r\nMute=key VolumeMute, global\r\n");
  TvWindow tv;
  TvWindow other("Other");
  ASSERT_TRUE(MakeForeground(other.handle()));
  Process& irsim = StartIrsim("wait 300\npress 0001\nwait 200\npress 0002\nwait 200\npress 0003\nwait 200\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog("Red:0\r\nSel:0\r\nMute:0\r\n"), "Red:0\r\nSel:0\r\nMute:0\r\n");

  const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, VK_CONTROL},
                                                         {WM_KEYDOWN, 'T'},
                                                         {WM_KEYUP, 'T'},
                                                         {WM_KEYUP, VK_CONTROL},
                                                         {WM_LBUTTONDOWN, MK_LBUTTON},
                                                         {WM_LBUTTONUP, 0},
                                                         {WM_LBUTTONDBLCLK, MK_LBUTTON},
                                                         {WM_LBUTTONUP, 0},
                                                         {WM_KEYDOWN, VK_VOLUME_MUTE},
                                                         {WM_KEYUP, VK_VOLUME_MUTE}};
  EXPECT_EQ(Kinds(tv.WaitForMessages(expected.size(), 5000ms)), expected);
  const std::vector<HeldKeys> held = tv.Held();
  ASSERT_GE(held.size(), 2u);
  EXPECT_TRUE(held[1].control) << "real input: T came with Ctrl down";
  EXPECT_EQ(GetForegroundWindow(), tv.handle());
  EXPECT_EQ(other.Messages(), std::vector<WindowMessage>{}) << "the window that had the front got nothing";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// Notepad types what its edit control gets: a key posted to its frame window reaches nothing, the
// keyboard's own input does.
TEST_F(IrdeskActionsTest, FocusTypesIntoNotepadWhichIgnoresKeysPostedToItsFrame) {
  Process notepad("notepad.exe");
  ASSERT_TRUE(notepad.started());
  HWND frame = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (frame = FindWindowA(nullptr, "Untitled - Notepad")) != nullptr; }, 10000ms))
      << "Wine's Notepad shows no window";
  HWND edit = FindWindowExA(frame, nullptr, "Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  WriteSettings(
      "[Codes]\r\nMax=3\r\n0=0001;Red\r\n1=0002;Next\r\n2=0003;Vol\r\n3=0004;Sel\r\n"
      "[Actions]\r\nWindow=Untitled - Notepad\r\n"
      "Red=key X\r\n"  // posted to the frame: dropped
      "Next=key Shift+H, focus\r\nVol=key I, focus\r\nSel=key Enter, focus\r\n");
  Process& irsim = StartIrsim(
      "wait 300\npress 0001\nwait 200\npress 0002\nwait 200\npress 0003\nwait 200\n"
      "press 0004\nwait 200\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  auto typed = [&] {
    char buffer[64] = {};
    SendMessageTimeoutA(edit, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
    return std::string(buffer);
  };
  std::string text;
  EXPECT_TRUE(WaitUntil([&] { return (text = typed()) == "Hi\r\n"; }, 5000ms)) << text;
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// Under Wine's desktop: which window is in front, as the user switches between two, chooses the
// map of each press, and the key lands in that window.
TEST_F(IrdeskActionsTest, TheWindowInFrontChoosesTheMapAndGetsTheKey) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string program = self;
  program = program.substr(program.find_last_of("\\/") + 1);
  WriteSettings(
      "[Codes]\r\nMax=0\r\n0=0001;Sel\r\n"
      "[Actions]\r\nSel=key G\r\n"
      "[Actions.kodi]\r\nTitle=kodi\r\nSel=key K\r\n"
      "[Actions.mine]\r\nProgram=" +
      program + "\r\nSel=key W\r\n");
  TvWindow tv;
  TvWindow kodi("Kodi");
  TvWindow browser("News - Browser");
  // Time for the test to put Kodi in front once irdesk has opened the receiver, also on a loaded
  // machine.
  Process& irsim = StartIrsim("wait 4000\npress 0001\nwait 3000\npress 0001\nwait 300\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  // Opening the receiver is the last step of the start: from then on irdesk does not take the
  // front back from the window the test puts there.
  ASSERT_EQ(irsim.ReadLine(10000ms), BaudLine(4800)) << irsim.Stderr();
  ASSERT_TRUE(MakeForeground(kodi.handle()));
  EXPECT_EQ(kodi.WaitForMessages(2, 8000ms), (std::vector<WindowMessage>{KeyDown('K'), KeyUp('K')}));
  ASSERT_TRUE(MakeForeground(browser.handle()));
  EXPECT_EQ(browser.WaitForMessages(2, 8000ms), (std::vector<WindowMessage>{KeyDown('W'), KeyUp('W')}));
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  Sleep(200);
  EXPECT_TRUE(tv.Messages().empty()) << "no press fell back to [Actions]";
  EXPECT_EQ(kodi.Messages().size(), 2u);
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskActionsTest, AShortPressAHoldAndADoublePressEachDeliverOnlyTheirOwnKeysAndRepeatsComePaced) {
  WriteSettings(
      "[Codes]\r\nMax=1\r\n0=0001;Play\r\n1=0002;Vol\r\n"
      "[Actions]\r\nPlay=key P\r\nPlay:hold=key H, after=600\r\nPlay:double=key D, within=350\r\n"
      "Vol=key V, repeat=300/200\r\n");
  TvWindow tv;
  Process& irsim = StartIrsim("wait 300\n" + HeldFor("0001", 0) + "wait 1000\n" +                       // short
                              HeldFor("0001", 0) + "wait 120\n" + HeldFor("0001", 0) + "wait 1000\n" +  // double
                              HeldFor("0001", 9) + "wait 1000\n" +                                      // held
                              HeldFor("0002", 14) + "wait 500\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();

  const std::vector<WindowMessage> own = {KeyDown('P'), KeyUp('P'), KeyDown('D'), KeyUp('D'), KeyDown('H'), KeyUp('H')};
  std::vector<WindowMessage> messages = tv.WaitForMessages(own.size() + 12, 5000ms);
  Sleep(300);  // nothing more comes
  messages = tv.Messages();
  const std::vector<std::chrono::steady_clock::time_point> arrivals = tv.Arrivals();
  ASSERT_GE(messages.size(), own.size());
  EXPECT_EQ(std::vector<WindowMessage>(messages.begin(), messages.begin() + own.size()), own);
  // Vol's press at once, then its repeats: none before 300 ms, then at most one per 200 ms. The
  // repeats come every 110 ms, so each acts within one repeat after its time is due.
  std::vector<std::chrono::milliseconds> gaps;
  for (size_t i = own.size(); i < messages.size(); i += 2) {
    EXPECT_EQ(messages[i], KeyDown('V'));
    if (i > own.size()) {
      gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 2]));
    }
  }
  // 14 repeats from 110 ms: the press and 5 to 7 paced repeats.
  ExpectPacedGaps(gaps, 300ms, 200ms, 5, 7);
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

}  // namespace
}  // namespace irdesk::e2e
