// The real irdesk.exe under Wine with irsim as its receiver: what reaches the log, the window
// titled "TV" and the shutdown tool (a recorder in this prefix) for the presses irsim plays.
#include <ostream>

#include "tests/e2e/win32_irdesk_fixture.h"

namespace irdesk::e2e {
namespace {

constexpr WPARAM kT = 84;  // the key of the letter T

using IrdeskButtonsTest = IrdeskWin32Test;

TEST_F(IrdeskButtonsTest, WithoutSettingsThePressOfTheDefaultCodeSendsUpToTheTv) {
  TvWindow tv;
  Process& irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 200\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(Caption(window()), "Baud: 4800");
  // No stored placement: the window has its design client area, 6135 by 13335 twips.
  RECT client{};
  GetClientRect(window(), &client);
  EXPECT_NEAR(client.right, TwipsToPixels(6135, ScreenDpi(LOGPIXELSX)), 1);
  EXPECT_NEAR(client.bottom, TwipsToPixels(13335, ScreenDpi(LOGPIXELSY)), 1);

  EXPECT_EQ(irsim.ReadLine(), BaudLine(4800));
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog("Up:0\r\n"), "Up:0\r\n");
  std::vector<WindowMessage> expected = {KeyDown(VK_UP), KeyUp(VK_UP)};
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);
  Sleep(200);
  EXPECT_EQ(tv.Messages(), expected) << "nothing more";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskButtonsTest, TheButtonsOfTheTableActOnTheTvTheWatchedWindowAndTheShutdownTool) {
  WriteSettings(
      "[Codes]\r\nMax=3\r\n"
      "0=0001;Left\r\n1=0002;Top\r\n2=0003;OK\r\n3=0004;Off\r\n");
  TvWindow tv;
  // The window-watch component looks for "TV" every 100 ms: it has found it before the presses.
  Process& irsim = StartIrsim(
      "wait 400\n"
      "press 0001\nrepeat\nwait 50\nrepeat\nwait 50\nrepeat\n"  // Left held: a press and three repeats
      "wait 500\npress 0002\nrepeat\n"                          // Top held: acts once
      "wait 200\npress 0003\n"
      "wait 200\npress 0004\nwait 300\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  const std::string log = "Left:0\r\nLeft:1\r\nLeft:2\r\nLeft:3\r\nTop:0\r\nTop:1\r\nOK:0\r\nOff:0\r\n";
  EXPECT_EQ(WaitForLog(log), log);

  std::vector<WindowMessage> expected;
  for (int line = 0; line < 4; ++line) {  // one pair per Left line, repeats included
    expected.push_back(KeyDown(VK_LEFT));
    expected.push_back(KeyUp(VK_LEFT));
  }
  for (WindowMessage m : {KeyDown(VK_CONTROL), KeyDown(kT), KeyUp(kT), KeyUp(VK_CONTROL)}) expected.push_back(m);
  expected.push_back({WM_LBUTTONDBLCLK, 0, 0});  // OK: the window the watch component found
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);

  ASSERT_TRUE(WaitUntil([&] { return FileBytes(ShutdownRecord()).find('\n') != std::string::npos; }, 5000ms))
      << "Off started no shutdown tool";
  EXPECT_EQ(FileBytes(ShutdownRecord()), "show=1|c:\\windows\\system32\\shutdown.exe -s -f -t 2\r\n");

  EXPECT_TRUE(SaveScreenshot(window(), "e2e_irdesk_win32_buttons.bmp"));
  Sleep(200);
  EXPECT_EQ(tv.Messages(), expected) << "nothing more";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// The system's notice of a resume starts the receiver again (irsim sees a second start), and the
// Off read soon after it, as the power button that woke the computer can be, shuts nothing down.
TEST_F(IrdeskButtonsTest, AResumeStartsTheReceiverAgainAndAnOffSoonAfterItIsIgnored) {
  WriteSettings("[Codes]\r\nMax=0\r\n0=0004;Off\r\n");
  Process& irsim = StartIrsim("wait 1500\npress 0004\nwait 300\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.ReadLine(), BaudLine(4800));
  ASSERT_TRUE(PostMessageA(window(), WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0));
  EXPECT_EQ(irsim.ReadLine(), BaudLine(4800)) << "the receiver starts again";
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  // The seconds since the resume depend on how fast this machine posts it: 0 or 1.
  const std::string head = "The computer resumed: the receiver starts again.\r\nOff:0\r\n";
  std::string log;
  EXPECT_TRUE(WaitUntil([&] { return (log = LogText(window())).ends_with(" s ago.\r\n"); }, 5000ms)) << log;
  EXPECT_TRUE(log == head + "Off ignored: the computer resumed 0 s ago.\r\n" ||
              log == head + "Off ignored: the computer resumed 1 s ago.\r\n")
      << log;
  Sleep(300);
  EXPECT_EQ(FileBytes(ShutdownRecord()), "") << "no shutdown tool started";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskButtonsTest, WithoutATvOkStillDoubleClicksTheWatchedWindowAndKeysGoNowhere) {
  WriteSettings("[Codes]\r\nMax=1\r\n0=0003;OK\r\n1=000101110110101100011011110;Up\r\n");
  TvWindow video("VLC DirectX video");  // the watch list's other name
  Process& irsim = StartIrsim(std::string("wait 400\npress 0003\nwait 100\npress ") + kDefaultCode + "\nwait 200\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog("OK:0\r\nUp:0\r\n"), "OK:0\r\nUp:0\r\n");
  std::vector<WindowMessage> expected = {{WM_LBUTTONDBLCLK, 0, 0}};
  EXPECT_EQ(video.WaitForMessages(1, 5000ms), expected);
  Sleep(200);
  EXPECT_EQ(video.Messages(), expected) << "Up is posted to a window titled \"TV\" only";
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskButtonsTest, ABaudOtherThan4800ShowsTheReceivedTextAndActsOnNothing) {
  WriteSettings("[COM]\r\nBaud=9600\r\n");
  TvWindow tv;
  // The text of a button line arrives as mere characters: shown, not acted on.
  Process& irsim = StartIrsim("wait 300\ntext Hello, irdesk!\nreport 00 06 55 70 3A 30 0D 0A\nwait 300\n");
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(Caption(window()), "Baud: 9600");
  EXPECT_EQ(irsim.ReadLine(), BaudLine(9600));
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog("Hello, irdesk!Up:0\r\n"), "Hello, irdesk!Up:0\r\n");
  Sleep(300);
  EXPECT_EQ(tv.Messages(), std::vector<WindowMessage>{});
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

TEST_F(IrdeskButtonsTest, TheLogIsEmptiedWhenItHoldsMoreThan6500CharactersAsAMessageArrives) {
  WriteSettings("[COM]\r\nBaud=9600\r\n");  // terminal mode: one message per report
  // 104 messages of 62 characters and one of 52 make exactly 6500: not emptied, the next one is
  // appended (6510); the one after that finds more than 6500 and starts the log again.
  // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict for a short literal joined
  // in front of a temporary string.
  auto message = [](int number, size_t size) {
    std::string text = "m";
    text += std::to_string(number);
    text += '-';
    text.resize(size, static_cast<char>('a' + number % 26));
    return text;
  };
  std::string script;
  auto text = [&](int number, size_t size) {
    script += "text ";
    script += message(number, size);
    script += '\n';
  };
  for (int i = 1; i <= 104; ++i) text(i, 62);
  text(105, 52);
  text(106, 10);
  text(107, 20);
  text(108, 30);
  script += "wait 200\n";
  Process& irsim = StartIrsim(script);
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(), DWORD{0}) << irsim.Stderr();
  const std::string log = message(107, 20) + message(108, 30);
  std::string shown = WaitForLog(log);
  EXPECT_EQ(shown.size(), log.size());
  EXPECT_EQ(shown, log);
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// The arrival names the receiver \\?\HID#Vid_10c4&Pid_8253#... or, as Windows 7 and later spell
// it, \\?\HID#VID_10C4&PID_8253#...: either restarts reading.
struct Spelling {
  const char* label;
  const char* irsimOptions;
};

void PrintTo(const Spelling& spelling, std::ostream* os) { *os << spelling.label; }

class IrdeskArrivalTest : public IrdeskWin32Test, public testing::WithParamInterface<Spelling> {};

TEST_P(IrdeskArrivalTest, AfterUnplugAndPlugTheReceiverRestartsOnceAndTheNextPressIsRecognised) {
  TvWindow tv;
  Process& irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\nunplug\nwait 500\nplug\n" +
                                  "wait 300\npress " + kDefaultCode + "\nwait 300\n",
                              GetParam().irsimOptions);
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(irsim.Wait(20000ms), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog("Up:0\r\nUp:0\r\n"), "Up:0\r\nUp:0\r\n") << "no \" Device not found.\" on the way";
  EXPECT_EQ(irsim.ReadLine(0ms), BaudLine(4800));
  EXPECT_EQ(irsim.ReadLine(0ms), BaudLine(4800)) << "the receiver was started again on arrival";
  EXPECT_EQ(irsim.ReadLine(0ms), std::nullopt) << "and only once";
  std::vector<WindowMessage> expected = {KeyDown(VK_UP), KeyUp(VK_UP), KeyDown(VK_UP), KeyUp(VK_UP)};
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

// A receiver that comes after the program is found as one plugged in then.
TEST_F(IrdeskButtonsTest, IrsimStartedAfterTheProgramIsFound) {
  TvWindow tv;
  Process& irdesk = StartIrdesk();
  ASSERT_NE(window(), nullptr);
  ASSERT_EQ(WaitForLog(" Device not found.\r\n"), " Device not found.\r\n");
  Process& irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 200\n");
  EXPECT_EQ(irsim.ReadLine(), BaudLine(4800)) << "the program opened the receiver";
  EXPECT_EQ(irsim.Wait(20000ms), DWORD{0}) << irsim.Stderr();
  EXPECT_EQ(WaitForLog(" Device not found.\r\nUp:0\r\n"), " Device not found.\r\nUp:0\r\n");
  std::vector<WindowMessage> expected = {KeyDown(VK_UP), KeyUp(VK_UP)};
  EXPECT_EQ(tv.WaitForMessages(expected.size(), 5000ms), expected);
  EXPECT_TRUE(CloseIrdesk(irdesk));
}

INSTANTIATE_TEST_SUITE_P(Spellings, IrdeskArrivalTest,
                         testing::Values(Spelling{"MixedCaseIds", ""}, Spelling{"UpperCaseIds", "--upper-case-ids"}),
                         [](const testing::TestParamInfo<Spelling>& info) { return info.param.label; });

}  // namespace
}  // namespace irdesk::e2e
