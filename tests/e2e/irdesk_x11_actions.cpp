// The section "Actions" of the real irdesk on Linux, each test in an Xvfb of its own with irsim as
// the receiver: what each button does, posted (sent events) to the window titled "TV" or to
// another, as real input (XTest: the keyboard's own events) to the window brought to the front
// or to whatever has the focus, programs started with their variables, values the program cannot
// use logged at start-up; and a real program that ignores sent events (xterm) typed into.
//
// No button here is a shutdown: the built-in "Off" is never pressed and no value names shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/process.h"
#include "tests/e2e/press_scripts.h"
#include "tests/e2e/x11_irdesk_fixture.h"
#include "tests/e2e/x11_window_manager.h"
#include "tests/support/file_bytes.h"

namespace irdesk::e2e {
namespace {

constexpr char kUp[] = "000101110110101100011011110";
constexpr char kTop[] = "000101110110101100011001011";
constexpr char kDown[] = "000101110110101100011010011";
constexpr char kRed[] = "000101110110101100011100001";
constexpr char kNext[] = "000101110110101100011100010";
constexpr char kVol[] = "000101110110101100011100100";
constexpr char kGuide[] = "000101110110101100011101000";
constexpr char kSel[] = "000101110110101100011110000";

using Events = std::vector<std::string>;
using test_support::FileBytes;

class IrdeskActionsTest : public X11IrdeskTest {
 protected:
  std::string RunRecord() const { return folder_.path() + "/run.log"; }

  std::unique_ptr<Process> StartIrdesk() {
    return LinuxIrdeskTest::StartIrdesk(
        {{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}, {"IRDESK_RUN_RECORD", RunRecord()}});
  }

  void Focus(Window window) {
    XSetInputFocus(observer_->display(), window, RevertToParent, CurrentTime);
    XSync(observer_->display(), False);
  }

  // The events of a window as text, each checked to have come to it, sent or as real input.
  static Events Received(TvWindow& window, size_t count, bool sent, std::chrono::milliseconds limit = 5000ms) {
    std::vector<InputEvent> events = window.Await(count, limit);
    for (const InputEvent& event : events) {
      EXPECT_EQ(event.window, window.window()) << event.Text();
      EXPECT_EQ(event.sent, sent) << event.Text() << (sent ? " came as real input" : " was a sent event");
    }
    return Texts(events);
  }
};

TEST_F(IrdeskActionsTest, TheSectionChoosesWhatEachButtonDoesAndLogsWhatItCannotUse) {
  TvWindow kodi(*xvfb_, "Kodi");
  WriteSettings(Codes({{kRed, "Red"},
                       {kNext, "Next"},
                       {kVol, "Vol"},
                       {kUp, "Up"},
                       {kTop, "Top"},
                       {kGuide, "Guide"},
                       {kDown, "Down"}}) +
                "[Actions]\r\n"
                "Red=key Ctrl+Shift+R\r\n"
                "Next=key Ctrl+Right, window=Kodi\r\n"
                "Vol=key VolumeUp, repeat\r\n"
                "Up=none\r\n"
                "Top=key Ctl+T\r\n"
                "Guide=run '" RUN_RECORDER_BINARY "' --today \"a b\" $HOME, repeat\r\n");
  auto irsim = StartIrsim(std::string("press ") + kRed + "\nwait 50\nrepeat\nwait 100\n" +  // no repeat for Red
                          "press " + kNext + "\nwait 100\n" + "press " + kVol +
                          "\nwait 50\nrepeat\nwait 50\nrepeat\nwait 100\n" + "press " + kUp + "\nwait 100\npress " +
                          kTop + "\nwait 100\n" + "press " + kGuide + "\nwait 50\nrepeat\nwait 100\n" + "press " +
                          kDown + "\nwait 100\n");  // the built-in Down, the last
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  const Events volume = {"KeyPress XF86AudioRaiseVolume", "KeyRelease XF86AudioRaiseVolume"};
  Events expected = {
      "KeyPress Control_L",           "KeyPress Shift_L +Control",          "KeyPress r +Shift +Control",
      "KeyRelease r +Shift +Control", "KeyRelease Shift_L +Shift +Control", "KeyRelease Control_L +Control"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), volume.begin(), volume.end());
  expected.insert(expected.end(), {"KeyPress Down", "KeyRelease Down"});
  EXPECT_EQ(Received(*tv_, expected.size(), true), expected);
  EXPECT_EQ(Received(kodi, 4, true), (Events{"KeyPress Control_L", "KeyPress Right +Control",
                                             "KeyRelease Right +Control", "KeyRelease Control_L +Control"}));
  EXPECT_EQ(observer_->LogText(window),
            "[Actions] Top: unknown key 'Ctl'\n"
            "Red:0\nRed:1\nNext:0\nVol:0\nVol:1\nVol:2\nUp:0\nTop:0\nGuide:0\nGuide:1\nDown:0\n");
  // The program got its words as written, with no shell between: $HOME stays as it is.
  ASSERT_TRUE(WaitUntil([&] { return FileBytes(RunRecord()).size() >= 2 * 40; }, 5000ms)) << FileBytes(RunRecord());
  std::string runs = FileBytes(RunRecord());
  EXPECT_NE(runs.find("button=Guide repeat=0 args=[--today][a b][$HOME]\n"), std::string::npos) << runs;
  EXPECT_NE(runs.find("button=Guide repeat=1 args=[--today][a b][$HOME]\n"), std::string::npos) << runs;
  EXPECT_EQ(runs.size(), 2 * std::string("button=Guide repeat=0 args=[--today][a b][$HOME]\n").size()) << runs;

  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_EQ(Received(*tv_, 0, true, 200ms), Events{}) << "nothing but the actions above";
  Close(*irdesk, window);
}

TEST_F(IrdeskActionsTest, FocusBringsTheTargetToTheFrontAndSendsTheKeyboardsAndMousesOwnInput) {
  TvWindow other(*xvfb_, "Other");
  Focus(other.window());
  WriteSettings(Codes({{kRed, "Red"}, {kSel, "Sel"}}) +
                "[Actions]\r\nRed=key Ctrl+T, focus\r\nSel=dblclick, focus\r\n");
  auto irsim = StartIrsim(std::string("press ") + kRed + "\nwait 100\npress " + kSel + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  std::vector<InputEvent> events = tv_->Await(8);
  EXPECT_EQ(Texts(events), (Events{"KeyPress Control_L", "KeyPress t +Control", "KeyRelease t +Control",
                                   "KeyRelease Control_L +Control", "ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0",
                                   "ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0"}));
  for (const InputEvent& event : events) EXPECT_FALSE(event.sent) << event.Text();
  ASSERT_EQ(events.size(), 8u);
  EXPECT_LE(events[6].time - events[4].time, 250u) << "both clicks within any double-click time";
  EXPECT_EQ(Received(other, 0, false, 200ms), Events{}) << "the window that had the focus got nothing";
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  Close(*irdesk, window);
}

TEST_F(IrdeskActionsTest, GlobalInputGoesToWhateverHasTheFocus) {
  TvWindow other(*xvfb_, "Other");
  Focus(other.window());
  WriteSettings(Codes({{kRed, "Red"}, {kUp, "Up"}}) +
                "[Actions]\r\nRed=key VolumeMute, global\r\nUp=key Up, global\r\n");
  auto irsim = StartIrsim(std::string("press ") + kRed + "\nwait 100\npress " + kUp + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(Received(other, 4, false),
            (Events{"KeyPress XF86AudioMute", "KeyRelease XF86AudioMute", "KeyPress Up", "KeyRelease Up"}));
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_EQ(Received(*tv_, 0, false, 200ms), Events{}) << "no target: \"TV\" is not brought to the front";
  Close(*irdesk, window);
}

TEST_F(IrdeskActionsTest, AShortPressAHoldAndADoublePressEachDeliverOnlyTheirOwnKeysAndRepeatsComePaced) {
  WriteSettings(Codes({{kRed, "Play"}, {kVol, "Vol"}}) +
                "[Actions]\r\nPlay=key P\r\nPlay:hold=key H, after=600\r\nPlay:double=key D, within=350\r\n"
                "Vol=key V, repeat=300/200\r\n");
  auto irsim = StartIrsim(HeldFor(kRed, 0) + "wait 1000\n" +                                    // short
                          HeldFor(kRed, 0) + "wait 120\n" + HeldFor(kRed, 0) + "wait 1000\n" +  // double
                          HeldFor(kRed, 9) + "wait 1000\n" +                                    // held
                          HeldFor(kVol, 14) + "wait 500\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  EXPECT_EQ(Received(*tv_, 6, true, 10000ms),
            (Events{"KeyPress p", "KeyRelease p", "KeyPress d", "KeyRelease d", "KeyPress h", "KeyRelease h"}));
  // Vol's press at once, then its repeats: none before 300 ms, then at most one per 200 ms. The
  // repeats come every 110 ms, so each acts within one repeat after its time is due.
  std::vector<InputEvent> volume = tv_->Await(100, 4000ms);
  std::vector<std::chrono::milliseconds> gaps;
  for (size_t i = 2; i < volume.size(); i += 2) {
    EXPECT_EQ(volume[i].key, "v");
    gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(volume[i].received - volume[i - 2].received));
  }
  // 14 repeats from 110 ms: the press and 5 to 7 paced repeats.
  ExpectPacedGaps(gaps, 300ms, 200ms, 5, 7);
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_EQ(Received(*tv_, 0, true, 300ms), Events{}) << "nothing but the actions above";
  // The log has the receiver's lines as ever.
  const std::string log = observer_->LogText(window).value_or("");
  EXPECT_EQ(log.rfind("Play:0\nPlay:0\nPlay:0\nPlay:0\nPlay:1\nPlay:2\n", 0), 0u) << log;
  Close(*irdesk, window);
}

// Under a real window manager (openbox): which window is in front, as the user switches between
// two, chooses the map of each press, and the key lands in that window.
TEST_F(IrdeskActionsTest, TheWindowInFrontChoosesTheMapAndGetsTheKey) {
  if (!WindowManager::Installed()) GTEST_SKIP() << kWindowManagerProgram << " is missing (scripts/setup.sh)";
  WindowManager manager(*xvfb_, folder_.path());
  ASSERT_TRUE(manager.started()) << manager.error();
  TvWindow kodi(*xvfb_, "Kodi");
  TvWindow browser(*xvfb_, "News \xe2\x80\x93 Browser");  // an en dash: the title is UTF-8
  // Both windows are this test's: its program file names them for Program=.
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  WriteSettings(Codes({{kSel, "Sel"}}) +
                "[Actions]\r\nSel=key G\r\n"
                "[Actions.kodi]\r\nTitle=kodi\r\nSel=key K\r\n"
                "[Actions.mine]\r\nProgram=" +
                program + "\r\nSel=key W\r\n");
  // Time for the test to put Kodi in front once irdesk has opened the receiver, also on a loaded
  // machine.
  auto irsim = StartIrsim(std::string("wait 3000\npress ") + kSel + "\nwait 3000\npress " + kSel + "\nwait 300\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  // As a taskbar asks the window manager to activate a window.
  Display* display = observer_->display();
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  auto activate = [&](Window client) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = active;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
    return WaitUntil(
        [&] {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          Window value = 0;
          if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW, &type, &format,
                                 &count, &after, &data) == Success &&
              data != nullptr && count == 1) {
            value = *reinterpret_cast<Window*>(data);
          }
          if (data != nullptr) XFree(data);
          return value == client;
        },
        2000ms);
  };
  ASSERT_TRUE(activate(kodi.window()));
  EXPECT_EQ(Received(kodi, 2, true, 8000ms), (Events{"KeyPress k", "KeyRelease k"}));
  ASSERT_TRUE(activate(browser.window()));
  EXPECT_EQ(Received(browser, 2, true, 8000ms), (Events{"KeyPress w", "KeyRelease w"}));
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_EQ(Received(*tv_, 0, true, 200ms), Events{}) << "no press fell back to [Actions]";
  EXPECT_EQ(Received(kodi, 0, true, 100ms), Events{});
  Close(*irdesk, window);
}

// xterm takes no sent events (its allowSendEvents is off), as many programs do: posted keys do not
// reach it, real input does.
TEST_F(IrdeskActionsTest, FocusTypesIntoXtermWhichIgnoresPostedKeys) {
  if (!Exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed (scripts/setup.sh installs it)";
  const std::string typed = folder_.path() + "/typed.txt";
  Process xterm({"/usr/bin/xterm", "-T", "irdesk xterm", "-geometry", "40x5+10+500", "-e", "/bin/sh", "-c",
                 "IFS= read -r line && printf '%s' \"$line\" > '" + typed + "'"},
                {{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}});
  ASSERT_TRUE(xterm.started());
  WriteSettings(Codes({{kRed, "Red"}, {kNext, "Next"}, {kVol, "Vol"}, {kSel, "Sel"}}) +
                "[Actions]\r\nRed=key X, window=irdesk xterm\r\n"  // posted: xterm drops it
                "Next=key Shift+H, focus, window=irdesk xterm\r\n"
                "Vol=key I, focus, window=irdesk xterm\r\n"
                "Sel=key Enter, focus, window=irdesk xterm\r\n");
  ASSERT_NE(observer_->WindowOf(xterm.pid(), 10000ms), 0u) << "xterm shows no window: " << xterm.Stderr();
  auto irsim = StartIrsim(std::string("press ") + kRed + "\nwait 100\npress " + kNext + "\nwait 100\npress " + kVol +
                          "\nwait 100\npress " + kSel + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !FileBytes(typed).empty(); }, 10000ms)) << "xterm got no line";
  EXPECT_EQ(FileBytes(typed), "Hi");
  EXPECT_EQ(xterm.Wait(5000ms), 0);
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  Close(*irdesk, window);
}

}  // namespace
}  // namespace irdesk::e2e
