// The real irdesk program on Linux with a display: each test starts an Xvfb of its own, a window
// titled "TV" that records the keys and clicks it receives, irsim as the receiver, and a copy of
// irdesk in a folder of its own (the program reads Settings.ini from the folder that holds it).
// irdesk's window is looked at from outside: its title, its placement, its pixels, and the log
// text as a user gets it with Ctrl+A and a paste.
//
// The "Off" button starts the system's power-off command line. Every test runs irdesk with a PATH
// whose first folder holds recorders in place of systemctl and the other power tools, and checks,
// before irdesk starts, that the program's command line can only reach them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/baud_line.h"
#include "tests/e2e/private_bus.h"
#include "tests/e2e/process.h"
#include "tests/e2e/x11_irdesk_fixture.h"
#include "tests/support/file_bytes.h"
#include "tools/irsim/reports.h"

namespace irdesk::e2e {
namespace {

// Codes of the test remote. kUp is the entry every missing key of the code table stands for.
constexpr char kUp[] = "000101110110101100011011110";
constexpr char kLeft[] = "000101110110101100011000111";
constexpr char kTop[] = "000101110110101100011001011";
constexpr char kOk[] = "000101110110101100011001101";
constexpr char kOff[] = "000101110110101100011001110";
constexpr char kDown[] = "000101110110101100011010011";
constexpr char kOther1[] = "000101110110101100011100001";
constexpr char kOther2[] = "000101110110101100011100010";
constexpr char kOther3[] = "000101110110101100011100100";
constexpr char kOther4[] = "000101110110101100011101000";
constexpr char kOther5[] = "000101110110101100011110000";

// The power-off command line of the Linux build; the recorders below must be what it reaches.
constexpr char kShutdownCommandLine[] = "/bin/sh -c \"sleep 2; exec systemctl poweroff -i\"";
// Stand-ins for every program that command line (or a plausible successor) could use.
constexpr const char* kRecordedPrograms[] = {"systemctl", "sleep", "shutdown", "poweroff",
                                             "reboot",    "halt",  "loginctl"};

using Events = std::vector<std::string>;

using test_support::FileBytes;

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

Events KeyPair(const std::string& key) { return {"KeyPress " + key, "KeyRelease " + key}; }

Events Join(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

class IrdeskX11Test : public X11IrdeskTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(X11IrdeskTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(InstallRecorders());
  }

  std::string Bin() const { return folder_.path() + "/bin"; }
  std::string CommandLog() const { return folder_.path() + "/commands.log"; }
  std::string Path() const { return Bin() + ":/usr/bin:/bin"; }

  // Recorders in place of the power tools, first on irdesk's PATH. Fails the test (before any
  // irdesk runs) unless the program's power-off command line can reach nothing else.
  void InstallRecorders() {
    ASSERT_EQ(mkdir(Bin().c_str(), 0700), 0);
    for (const char* name : kRecordedPrograms) {
      std::string path = Bin() + "/" + name;
      std::ofstream(path) << "#!/bin/sh\nprintf '%s %s\\n' \"${0##*/}\" \"$*\" >> '" << CommandLog() << "'\n";
      ASSERT_EQ(chmod(path.c_str(), 0700), 0);
      struct stat info {};
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      ASSERT_TRUE(S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) << path;
    }
    // The shell that runs the command line finds the recorder first.
    Process which({"/bin/sh", "-c", "command -v systemctl"}, {{"PATH", Path()}});
    ASSERT_EQ(which.ReadLine(), Bin() + "/systemctl");
    ASSERT_EQ(which.Wait(), 0);
    // The program holds that command line, and no other mention of systemctl or poweroff (an
    // absolute path there would pass the recorders by).
    std::string binary = FileBytes(Program());
    size_t lines = Count(binary, kShutdownCommandLine);
    ASSERT_GE(lines, 1u) << "the power-off command line changed; update the recorders of this test";
    ASSERT_EQ(Count(binary, "systemctl"), lines);
    ASSERT_EQ(Count(binary, "poweroff"), lines);
    ASSERT_EQ(Count(binary, "/sbin/"), 0u);
  }

  // systemBus: the address of the system bus, by default that of ctest's environment.
  std::unique_ptr<Process> StartIrdesk(const std::string& systemBus = "") {
    std::map<std::string, std::string> env = {
        {"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}, {"PATH", Path()}};
    if (!systemBus.empty()) env["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus;
    return LinuxIrdeskTest::StartIrdesk(env);
  }

  // The TV window's events as text, every one checked to have come to that window.
  Events TvEvents(size_t count, std::chrono::milliseconds limit = 5000ms) {
    std::vector<InputEvent> events = tv_->Await(count, limit);
    for (const InputEvent& event : events) EXPECT_EQ(event.window, tv_->window()) << event.Text();
    return Texts(events);
  }

  // The out lines irsim printed once it has played its script.
  std::vector<std::string> IrsimOutput(Process& irsim) {
    EXPECT_EQ(irsim.Wait(20000ms), 0) << irsim.Stderr();
    std::vector<std::string> lines;
    while (auto line = irsim.ReadLine(0ms)) lines.push_back(*line);
    return lines;
  }
};

TEST_F(IrdeskX11Test, WithoutSettingsTheCaptionIsBaud4800AndTheDefaultCodePostsUp) {
  auto irsim = StartIrsim(std::string("press ") + kUp + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(observer_->Text(window, "WM_NAME"), "Baud: 4800");
  EXPECT_EQ(observer_->Text(window, "_NET_WM_NAME"), "Baud: 4800");

  EXPECT_EQ(TvEvents(2), KeyPair("Up"));
  EXPECT_EQ(observer_->LogText(window), "Up:0\n");
  EXPECT_EQ(IrsimOutput(*irsim), std::vector<std::string>{BaudLine(4800)});

  // The design placement is what the close writes into the new file.
  std::optional<Rect> placement = observer_->Geometry(window);
  ASSERT_TRUE(placement);
  Close(*irdesk, window);
  EXPECT_EQ(FileBytes(Settings()), "[Settings]\r\nLeft=" + std::to_string(placement->x * 15) +
                                       "\r\nTop=" + std::to_string(placement->y * 15) +
                                       "\r\nHeight=" + std::to_string(placement->height * 15) +
                                       "\r\nWidth=" + std::to_string(placement->width * 15) + "\r\n");
}

TEST_F(IrdeskX11Test, TheButtonsOfTheTableAct) {
  WriteSettings(Codes({{kLeft, "Left"}, {kTop, "Top"}, {kOk, "OK"}, {kOff, "Off"}}, "ShowNotMatching=1\r\n"));
  auto irsim = StartIrsim(std::string("press ") + kLeft +
                          "\nwait 100\nrepeat\nwait 100\nrepeat\nwait 100\nrepeat\nwait 100\n"
                          "press " +
                          kTop +
                          "\nwait 100\n"
                          "press " +
                          kOk +
                          "\nwait 100\n"
                          "press 0101\nwait 100\n"  // unknown: a not-match line, nothing else
                          "press " +
                          kOff +
                          "\n"
                          // The receiver stays until the test is done: its end would be one more
                          // pass of the read loop, and one more not-match line for "Off".
                          "wait 5000\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  std::vector<InputEvent> events = tv_->Await(16);
  Events expected =
      Join({KeyPair("Left"),
            KeyPair("Left"),
            KeyPair("Left"),
            KeyPair("Left"),
            // Ctrl+T, the Control bit set on T and on Ctrl's own release
            {"KeyPress Control_L", "KeyPress t +Control", "KeyRelease t +Control", "KeyRelease Control_L +Control"},
            // "OK": a double click on the window the watch component found
            {"ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0", "ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0"}});
  ASSERT_EQ(Texts(events), expected);
  for (const InputEvent& event : events) EXPECT_EQ(event.window, tv_->window()) << event.Text();
  // Both clicks within any double-click time.
  EXPECT_LE(events[14].time - events[12].time, 250u);

  // "Off" starts the power-off command line: its shell's "sleep 2", then "systemctl poweroff -i",
  // both recorders here.
  EXPECT_TRUE(WaitUntil([&] { return Count(FileBytes(CommandLog()), "\n") >= 2; }, 5000ms));
  EXPECT_EQ(FileBytes(CommandLog()), "sleep 2\nsystemctl poweroff -i\n");

  // For a person to look at: the window after these messages. The text area of the log box,
  // inside its frame and left of its scroll bar, shows dark text on its light ground.
  Image image = observer_->Capture(window);
  ASSERT_GT(image.width, 60);
  EXPECT_TRUE(SavePng(image, std::string(IRDESK_E2E_OUTPUT_DIR) + "/irdesk_x11_log.png"));
  int dark = 0;
  for (int y = 6; y < 110; ++y) {
    for (int x = 6; x < image.width - 40; ++x) {
      uint32_t pixel = image.Pixel(x, y);
      if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) < 300) ++dark;
    }
  }
  EXPECT_GT(dark, 100) << "no text drawn in the log box";

  EXPECT_EQ(observer_->LogText(window), "Left:0\nLeft:1\nLeft:2\nLeft:3\nTop:0\nOK:0\nnot match '0101'\nOff:0\n");
  EXPECT_EQ(TvEvents(0, 200ms), Events{}) << "nothing but the actions above";
  Close(*irdesk, window);
}

TEST_F(IrdeskX11Test, NamesInOtherCaseAndRepeatsOfUpPostNothing) {
  WriteSettings(Codes({{kOther1, "up"},
                       {kOther2, "LEFT"},
                       {kOther3, "ok"},
                       {kOther4, "off"},
                       {kOther5, "tOP"},
                       {kUp, "Up"},
                       {kDown, "Down"}}));
  auto irsim = StartIrsim(std::string("press ") + kOther1 + "\npress " + kOther2 + "\nwait 50\nrepeat\n" + "press " +
                          kOther3 + "\npress " + kOther4 + "\npress " + kOther5 + "\n" + "press " + kUp +
                          "\nwait 50\nrepeat\nwait 100\nrepeat\nwait 100\n" +
                          // The sentinel: everything before it has been handled when it arrives.
                          "press " + kDown + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  EXPECT_EQ(TvEvents(4), Join({KeyPair("Up"), KeyPair("Down")}));
  EXPECT_EQ(observer_->LogText(window), "up:0\nLEFT:0\nLEFT:1\nok:0\noff:0\ntOP:0\nUp:0\nUp:1\nUp:2\nDown:0\n");
  IrsimOutput(*irsim);
  EXPECT_EQ(TvEvents(0, 200ms), Events{});
  EXPECT_FALSE(Exists(CommandLog())) << "\"off\" is not \"Off\": " << FileBytes(CommandLog());
  Close(*irdesk, window);
}

// As on Windows, the two lookups by title ("TV" for the keys, "TV" or "VLC DirectX video" for the
// window watch) do not mind the letter case of a window's title.
TEST_F(IrdeskX11Test, WindowsAreFoundWhateverTheLetterCaseOfTheirTitles) {
  tv_.reset();
  TvWindow vlc(*xvfb_, "Vlc directx VIDEO");
  ASSERT_NE(vlc.window(), 0u);
  WriteSettings(Codes({{kOk, "OK"}, {kUp, "Up"}}));
  // The watch looks every 100 ms: the first "OK" comes once it has looked.
  auto irsim = StartIrsim(std::string("wait 500\npress ") + kOk + "\nwait 1500\npress " + kUp + "\nwait 100\npress " +
                          kOk + "\nwait 300\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  const Events click = {"ButtonPress 1 at 0,0", "ButtonRelease 1 at 0,0", "ButtonPress 1 at 0,0",
                        "ButtonRelease 1 at 0,0"};
  EXPECT_EQ(Texts(vlc.Await(4)), click) << "the watch took \"Vlc directx VIDEO\"";

  // A window "tv" comes while irsim waits: the keys go there, and the watch, whose list puts "TV"
  // first, makes it the target of "OK".
  tv_ = std::make_unique<TvWindow>(*xvfb_, "tv");
  EXPECT_EQ(TvEvents(6), Join({KeyPair("Up"), click}));
  IrsimOutput(*irsim);
  EXPECT_EQ(observer_->LogText(window), "OK:0\nUp:0\nOK:0\n");
  EXPECT_EQ(Texts(vlc.Collect(100ms)), Events{});
  Close(*irdesk, window);
}

TEST_F(IrdeskX11Test, ARepeatLaterThanFourTicksAfterThePressPostsNothing) {
  WriteSettings(Codes({{kLeft, "Left"}}));
  auto irsim = StartIrsim(std::string("press ") + kLeft +
                          "\nwait 50\nrepeat\n"  // in time: Left again
                          "wait 600\nrepeat\n"   // too late: repeats are taken for 300 to 400 ms
                          "wait 50\nrepeat\n"    // and stay off until the next press
                          "wait 50\npress " +
                          kLeft + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);

  EXPECT_EQ(TvEvents(6), Join({KeyPair("Left"), KeyPair("Left"), KeyPair("Left")}));
  EXPECT_EQ(observer_->LogText(window), "Left:0\nLeft:1\nLeft:0\n");
  IrsimOutput(*irsim);
  EXPECT_EQ(TvEvents(0, 200ms), Events{});
  Close(*irdesk, window);
}

// A display without a system tray: [Desktop] says so in one line, and the window shows and closes
// as without the section (a hidden window would have nothing to show it by).
TEST_F(IrdeskX11Test, WithoutASystemTrayTheWindowShowsAndClosesAsWithoutTheSection) {
  std::ofstream(Settings(), std::ios::binary) << "[Desktop]\r\nTray=1\r\nStartHidden=1\r\nCloseToTray=1\r\n";
  auto irsim = StartIrsim(std::string("press ") + kUp + "\nwait 100\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(TvEvents(2), KeyPair("Up"));
  EXPECT_EQ(observer_->LogText(window),
            "[Desktop] Tray=1: no icon in the notification area (no system tray on the display yet): the window "
            "shows as without Tray.\nUp:0\n");
  Close(*irdesk, window);
}

TEST_F(IrdeskX11Test, AfterUnplugAndPlugTheReceiverIsRestartedOnceAndTheWindowKeepsWorking) {
  auto irsim = StartIrsim(std::string("press ") + kUp + "\nwait 200\nunplug\nwait 1000\nplug\nwait 100\npress " + kUp +
                          "\nwait 200\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(TvEvents(2), KeyPair("Up"));

  ASSERT_TRUE(WaitUntil([&] { return !Exists(Socket()); }, 5000ms)) << "irsim did not unplug";
  EXPECT_TRUE(observer_->RedrawsOnExpose(window, 1000ms)) << "no redraw while the receiver is gone";
  EXPECT_EQ(observer_->LogText(window), "Up:0\n") << "no \" Device not found.\" for an unplugged receiver";

  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms)) << "irsim did not plug";
  EXPECT_EQ(TvEvents(2), KeyPair("Up")) << "the press after the arrival is recognised";
  EXPECT_EQ(IrsimOutput(*irsim), std::vector<std::string>(2, BaudLine(4800))) << "one restart, one baud report";
  EXPECT_TRUE(observer_->RedrawsOnExpose(window, 1000ms));
  EXPECT_EQ(observer_->LogText(window), "Up:0\nUp:0\n");
  Close(*irdesk, window);
}

// logind's resume starts the receiver again (irsim sees a second start), and the Off read soon
// after it, as the power button that woke the computer can be, starts no power-off.
TEST_F(IrdeskX11Test, AResumeStartsTheReceiverAgainAndAnOffSoonAfterItIsIgnored) {
  PrivateBus bus(folder_.path());
  WriteSettings(Codes({{kOff, "Off"}}));
  auto irsim = StartIrsim(std::string("wait 1500\npress ") + kOff + "\nwait 300\n");
  auto irdesk = StartIrdesk(bus.address());
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  ASSERT_TRUE(bus.TellResume(Program()));  // logind comes after irdesk
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "the receiver starts again";
  EXPECT_EQ(IrsimOutput(*irsim), std::vector<std::string>{}) << "one resume, one restart";
  // The seconds since the resume depend on how fast this machine tells it: 0 or 1.
  const std::string head = "The computer resumed: the receiver starts again.\nOff:0\n";
  std::string log;
  EXPECT_TRUE(WaitUntil([&] { return (log = observer_->LogText(window).value_or("")).ends_with(" s ago.\n"); }, 5000ms))
      << log;
  EXPECT_TRUE(log == head + "Off ignored: the computer resumed 0 s ago.\n" ||
              log == head + "Off ignored: the computer resumed 1 s ago.\n")
      << log;
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(Exists(CommandLog())) << "a power tool started: " << FileBytes(CommandLog());
  Close(*irdesk, window);
}

TEST_F(IrdeskX11Test, ClosingWritesOnlyThePlacementAndTheNextStartOpensThere) {
  // Kept by hand: a comment, a key the program does not know, the keys in an order of their own.
  const std::string before =
      "; irdesk, the living-room PC\r\n"
      "[Settings]\r\n"
      "Top=1500\r\n"
      "Left=750\r\n"
      "Theme=dark\r\n"
      "Width=6000\r\n"
      "Height=7500\r\n"
      "\r\n"
      "[Codes]\r\n"
      "ShowNotMatching=0\r\n"
      "Max=0\r\n"
      "0=000101110110101100011011110;Up\r\n"
      "[COM]\r\n"
      "Baud=4800\r\n";
  WriteSettings(before);
  auto irdesk = StartIrdesk();  // no receiver: nothing but the window is needed here
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(observer_->Geometry(window), (Rect{50, 100, 400, 500}));  // twips / 15

  // The user moves and sizes the window, then closes it.
  const Rect moved{120, 80, 300, 420};
  observer_->MoveResize(window, moved);
  ASSERT_TRUE(WaitUntil([&] { return observer_->Geometry(window) == moved; }, 2000ms));
  ASSERT_TRUE(observer_->RedrawsOnExpose(window, 1000ms));  // it has seen the move
  Close(*irdesk, window);
  // Every other line stays as it was, in its place. A write puts the file in its plain form, as
  // kernel32 does (under Wine; see tests/native/settings_profile_cases.cpp): the blank line goes.
  const std::string after =
      "; irdesk, the living-room PC\r\n"
      "[Settings]\r\n"
      "Top=1200\r\n"
      "Left=1800\r\n"
      "Theme=dark\r\n"
      "Width=4500\r\n"
      "Height=6300\r\n"
      "[Codes]\r\n"
      "ShowNotMatching=0\r\n"
      "Max=0\r\n"
      "0=000101110110101100011011110;Up\r\n"
      "[COM]\r\n"
      "Baud=4800\r\n";
  EXPECT_EQ(FileBytes(Settings()), after);

  auto again = StartIrdesk();
  window = WindowOf(*again);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(observer_->Geometry(window), moved);
  Close(*again, window);
  EXPECT_EQ(FileBytes(Settings()), after) << "the same placement again: the file stays as it is";
}

TEST_F(IrdeskX11Test, ABaudOtherThan4800IsTheCaptionAndPostsNoKeys) {
  WriteSettings("[COM]\r\nBaud=9600\r\n");
  // E9 is "\u00e9" in Windows-1252. The press arrives as mere characters: no button in this mode.
  auto irsim = StartIrsim("text Hello, irdesk!\nreport 00 05 0D 0A E9 74 E9\nwait 50\npress " + std::string(kUp) +
                          "\nwait 200\n");
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(observer_->Text(window, "_NET_WM_NAME"), "Baud: 9600");
  EXPECT_EQ(IrsimOutput(*irsim), std::vector<std::string>{BaudLine(9600)});
  // The press's first report begins with the reset byte 0: a NUL, where the text box's text ends
  // (as a Windows edit control's does); its other reports are empty and show nothing.
  EXPECT_EQ(observer_->LogText(window), "Hello, irdesk!\n\u00e9t\u00e9");
  EXPECT_EQ(TvEvents(0, 300ms), Events{});
  Close(*irdesk, window);
}

// A second start hands over to the first copy: its window, taken off the screen, comes back; the
// second copy ends at once, with nothing to say.
TEST_F(IrdeskX11Test, ASecondStartBringsBackTheFirstCopysWindow) {
  auto first = StartIrdesk();
  Window window = WindowOf(*first);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(observer_->RedrawsOnExpose(window, 1000ms));
  observer_->Unmap(window);
  ASSERT_TRUE(WaitUntil([&] { return !observer_->Viewable(window); }, 2000ms));
  auto second = StartIrdesk();
  EXPECT_EQ(second->Wait(5000ms), 0);
  // Nothing of irdesk's own (a sanitized build adds its summary).
  EXPECT_EQ(second->Stderr().find("irdesk:"), std::string::npos) << second->Stderr();
  EXPECT_TRUE(WaitUntil([&] { return observer_->Viewable(window); }, 2000ms)) << "the first copy's window stays away";
  Close(*first, window);
}

TEST_F(IrdeskX11Test, ASecondCopyEndsAtOnceAndLeavesSettingsAlone) {
  WriteSettings("[Settings]\r\nLeft=1500\r\nTop=1500\r\nWidth=6000\r\nHeight=6000\r\n");
  auto first = StartIrdesk();
  Window window = WindowOf(*first);
  ASSERT_NE(window, 0u);
  std::string content = FileBytes(Settings());
  struct stat before {};
  ASSERT_EQ(stat(Settings().c_str(), &before), 0);

  observer_->StartCountingMaps();
  auto second = StartIrdesk();
  std::optional<int> code = second->Wait(1000ms);
  ASSERT_TRUE(code) << "the second copy still runs after a second";
  EXPECT_EQ(*code, 0) << second->Stderr();
  EXPECT_EQ(observer_->MapsCounted(), 0) << "the second copy showed a window";
  struct stat after {};
  ASSERT_EQ(stat(Settings().c_str(), &after), 0);
  EXPECT_EQ(FileBytes(Settings()), content);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_TRUE(observer_->RedrawsOnExpose(window, 1000ms)) << "the first copy goes on";
  Close(*first, window);
}

// --- The log's context menu, learning, and settings that reload themselves -----------------------

constexpr char kXdotool[] = "/usr/bin/xdotool";

class IrdeskX11MenuTest : public IrdeskX11Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(IrdeskX11Test::SetUp());
    if (access(kXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed (scripts/setup.sh installs it)";
  }

  // irdesk with a placement in its settings, its window then moved to kMoved by the user; the
  // placement written for kMoved is kMovedPlacement.
  static constexpr Rect kMoved{120, 80, 300, 420};
  static constexpr char kMovedPlacement[] = "[Settings]\r\nLeft=1800\r\nTop=1200\r\nWidth=4500\r\nHeight=6300\r\n";
  void StartAndMove(std::unique_ptr<Process>& irdesk, Window& window) {
    WriteSettings("[Settings]\r\nLeft=750\r\nTop=1500\r\nWidth=6000\r\nHeight=7500\r\n");
    irdesk = StartIrdesk();
    window = WindowOf(*irdesk);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(LogEndingWith(window, " Device not found.\n"), " Device not found.\n");
    observer_->MoveResize(window, kMoved);
    ASSERT_TRUE(WaitUntil([&] { return observer_->Geometry(window) == kMoved; }, 2000ms));
    ASSERT_TRUE(observer_->RedrawsOnExpose(window, 1000ms));  // it has seen the move
  }

  // Real input (XTEST) into this test's own display.
  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), kXdotool);
    Process tool(args, {{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}});
    EXPECT_EQ(tool.Wait(5000ms), 0) << tool.Stderr();
  }

  // The viewable top-level window whose WM_NAME is title, or the override-redirect one (a menu)
  // when title is empty; 0 when none shows within limit.
  Window TopLevel(const std::string& title, std::chrono::milliseconds limit = 3000ms) {
    Window found = 0;
    WaitUntil(
        [&] {
          Window rootReturn = 0, parent = 0, *children = nullptr;
          unsigned int count = 0;
          if (XQueryTree(observer_->display(), DefaultRootWindow(observer_->display()), &rootReturn, &parent, &children,
                         &count) == 0) {
            return false;
          }
          for (unsigned int i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(observer_->display(), children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
              continue;
            }
            if (title.empty() ? attributes.override_redirect != 0 : observer_->Text(children[i], "WM_NAME") == title) {
              found = children[i];
            }
          }
          if (children != nullptr) XFree(children);
          return found != 0;
        },
        limit);
    return found;
  }

  // Opens the log's context menu with a right click and picks the window menu's item `index` (0
  // the first) with the keyboard, as a user can; the open menu is saved as `shot` first when one
  // is given.
  void PickFromMenu(Window window, int index, const std::string& shot = "") {
    PickFromLogMenu(window, kLogItems + index, shot);
  }

  // The same for the menu's item `index` of all, the log's own first: Copy, Select all, Clear.
  static constexpr int kLogItems = 3;
  void PickFromLogMenu(Window window, int index, const std::string& shot = "") {
    Xdotool({"mousemove", "--window", std::to_string(window), "60", "80", "click", "3"});
    Window menu = TopLevel("");
    ASSERT_NE(menu, 0u) << "no menu opened";
    if (!shot.empty()) Save(menu, shot);
    std::vector<std::string> keys = {"key"};
    for (int i = 0; i <= index; ++i) keys.push_back("Down");
    keys.push_back("Return");
    Xdotool(keys);
    EXPECT_TRUE(WaitUntil([&] { return TopLevel("", 0ms) == 0; }, 2000ms)) << "the menu stayed open";
  }

  void Save(Window window, const std::string& name) {
    Image image = observer_->Capture(window);
    EXPECT_GT(image.width, 20);
    EXPECT_TRUE(SavePng(image, std::string(IRDESK_E2E_OUTPUT_DIR) + "/" + name));
  }

  // The log once it ends with `tail`, or as it stands after the limit.
  std::string LogEndingWith(Window window, const std::string& tail, std::chrono::milliseconds limit = 5000ms) {
    std::string log;
    WaitUntil(
        [&] {
          log = observer_->LogText(window, 500ms).value_or("");
          return log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0;
        },
        limit);
    return log;
  }

  // irsim with script, until it has played it (the program keeps running: irsim's end is an unplug).
  void Play(const std::string& script) {
    auto irsim = StartIrsim(script);
    EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  }
};

TEST_F(IrdeskX11MenuTest, TheLogsMenuLearnsAButtonReloadsOpensTheFileAndTellsAbout) {
  WriteSettings(Codes({{kUp, "Up"}}));
  // The desktop's opener: the real xdg-open, told by a mimeapps.list of this test's own that a
  // recorder opens text files.
  const std::string config = folder_.path() + "/config", data = folder_.path() + "/data";
  const std::string opened = folder_.path() + "/opened.txt";
  ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((data + "/applications").c_str(), 0700), 0);
  std::ofstream(config + "/mimeapps.list")
      << "[Default Applications]\ntext/plain=irdesk-test-editor.desktop\ntext/html=irdesk-test-editor.desktop\n";
  std::ofstream(Bin() + "/editor") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened << "'\n";
  ASSERT_EQ(chmod((Bin() + "/editor").c_str(), 0700), 0);
  std::ofstream(data + "/applications/irdesk-test-editor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test editor\nExec=" << Bin()
      << "/editor %f\nMimeType=text/plain;text/html;\n";
  // The user guide of this build, beside the program as in a build folder.
  std::filesystem::copy(std::filesystem::path(IRDESK_BINARY).parent_path() / "doc", folder_.path() + "/doc");
  auto irdesk = LinuxIrdeskTest::StartIrdesk({{"DISPLAY", xvfb_->display()},
                                              {"XAUTHORITY", xvfb_->authority()},
                                              {"PATH", Path()},
                                              {"XDG_CONFIG_HOME", config},
                                              {"XDG_DATA_HOME", data},
                                              {"XDG_DATA_DIRS", data},
                                              {"XDG_CURRENT_DESKTOP", ""},
                                              {"DESKTOP_SESSION", ""},
                                              {"KDE_FULL_SESSION", ""},
                                              {"GNOME_DESKTOP_SESSION_ID", ""}});
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(LogEndingWith(window, " Device not found.\n"), " Device not found.\n");

  // "Learn a button...": the dialog, a name, OK; then the presses (a receiver plugged in now).
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 0, "irdesk_x11_menu.png"));
  Window dialog = TopLevel("Learn a button");
  ASSERT_NE(dialog, 0u) << "no dialog asked for the name";
  Xdotool({"windowfocus", "--sync", std::to_string(dialog)});
  Xdotool({"type", "Left"});
  Save(dialog, "irdesk_x11_learn_dialog.png");
  Xdotool({"key", "Return"});
  EXPECT_TRUE(WaitUntil([&] { return TopLevel("Learn a button", 0ms) == 0; }, 2000ms));
  EXPECT_EQ(LogEndingWith(window, "remote.\n"),
            " Device not found.\nLearning \"Left\": press the button on the remote.\n");
  Play(std::string("press ") + kLeft + "\nwait 100\npress " + kLeft + "\nwait 400\npress " + kLeft + "\nwait 200\n");
  EXPECT_EQ(LogEndingWith(window, "Left:0\n"),
            std::string(" Device not found.\nLearning \"Left\": press the button on the remote.\n"
                        "Press \"Left\" once more to confirm.\n"
                        "Learned \"Left\": ") +
                kLeft + " (entry 1).\nSettings reloaded: 2 buttons.\nLeft:0\n");
  EXPECT_EQ(TvEvents(2), KeyPair("Left")) << "the learned button acts at once; the two presses before did not";

  // "Reload settings".
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 2));
  EXPECT_NE(LogEndingWith(window, "Left:0\nSettings reloaded: 2 buttons.\n"), "");

  // "Open Settings.ini": the file goes to the recorder as one argument.
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 1));
  EXPECT_TRUE(WaitUntil([&] { return !FileBytes(opened).empty(); }, 5000ms)) << "xdg-open opened nothing";
  EXPECT_EQ(FileBytes(opened), Settings() + "\n");

  // "User guide": the guide's first page goes to the opener.
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 4));
  EXPECT_TRUE(WaitUntil([&] { return FileBytes(opened) == folder_.path() + "/doc/index.html\n"; }, 5000ms))
      << FileBytes(opened);

  // "About irdesk": a box with an OK button.
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 3));
  Window about = TopLevel("About irdesk");
  ASSERT_NE(about, 0u);
  Save(about, "irdesk_x11_about.png");
  Xdotool({"windowfocus", "--sync", std::to_string(about)});
  Xdotool({"key", "Return"});
  EXPECT_TRUE(WaitUntil([&] { return TopLevel("About irdesk", 0ms) == 0; }, 2000ms));

  EXPECT_TRUE(observer_->RedrawsOnExpose(window, 1000ms));
  Close(*irdesk, window);
  EXPECT_NE(FileBytes(Settings()).find(std::string("1=") + kLeft + ";Left\r\n"), std::string::npos);
  EXPECT_EQ(TvEvents(0, 200ms), Events{});
}

TEST_F(IrdeskX11MenuTest, AStopClosesTheOpenBoxThenTheWindowWhichWritesItsPlacement) {
  std::unique_ptr<Process> irdesk;
  Window window = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndMove(irdesk, window));

  // A service manager's stop while the learning dialog waits for a name: the dialog goes as its
  // Cancel, then the program closes.
  ASSERT_NO_FATAL_FAILURE(PickFromMenu(window, 0));
  ASSERT_NE(TopLevel("Learn a button"), 0u) << "no dialog asked for the name";
  kill(irdesk->pid(), SIGTERM);
  EXPECT_EQ(irdesk->Wait(5000ms), 0) << irdesk->Stderr();
  EXPECT_EQ(FileBytes(Settings()), kMovedPlacement);
}

// Select all, then Copy: the log on the clipboard, which the program serves to another (xclip);
// Clear empties the log box and the program runs on, writing to it.
TEST_F(IrdeskX11MenuTest, TheLogsOwnItemsSelectAllCopyAndClearTheView) {
  if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed (scripts/setup.sh installs it)";
  WriteSettings(Codes({{kUp, "Up"}}));
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  const std::string log = LogEndingWith(window, " Device not found.\n");
  ASSERT_EQ(log, " Device not found.\n");

  ASSERT_NO_FATAL_FAILURE(PickFromLogMenu(window, 1, "irdesk_x11_log_menu.png"));
  ASSERT_NO_FATAL_FAILURE(PickFromLogMenu(window, 0));
  std::string copied;
  Process xclip({"/usr/bin/xclip", "-o", "-selection", "clipboard"},
                {{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}});
  while (std::optional<std::string> line = xclip.ReadLine(3000ms)) copied += *line + "\n";
  EXPECT_EQ(xclip.Wait(3000ms), 0) << xclip.Stderr();
  EXPECT_EQ(copied, log) << "the whole log on the clipboard";

  ASSERT_NO_FATAL_FAILURE(PickFromLogMenu(window, 2));
  EXPECT_EQ(observer_->LogText(window, 500ms), std::nullopt) << "an empty log has nothing to select";
  Play(std::string("press ") + kUp + "\nwait 200\n");
  EXPECT_EQ(LogEndingWith(window, "Up:0\n"), "Up:0\n") << "new messages after the clear, alone";
  Close(*irdesk, window);
}

// The menu's items answer to their access keys: "x" picks Exit, which ends irdesk as the close
// does, its placement written.
TEST_F(IrdeskX11MenuTest, ExitPickedByItsAccessKeyClosesAsTheCloseDoes) {
  std::unique_ptr<Process> irdesk;
  Window window = 0;
  ASSERT_NO_FATAL_FAILURE(StartAndMove(irdesk, window));

  Xdotool({"mousemove", "--window", std::to_string(window), "60", "80", "click", "3"});
  ASSERT_NE(TopLevel(""), 0u) << "no menu opened";
  Xdotool({"key", "x"});
  EXPECT_EQ(irdesk->Wait(5000ms), 0) << irdesk->Stderr();
  EXPECT_EQ(FileBytes(Settings()), kMovedPlacement);
}

TEST_F(IrdeskX11MenuTest, AnEditActsAtOnceABrokenFileKeepsTheTableAndANewBaudMakesATerminal) {
  WriteSettings(Codes({{kUp, "Up"}}));
  auto irdesk = StartIrdesk();
  Window window = WindowOf(*irdesk);
  ASSERT_NE(window, 0u);
  ASSERT_EQ(LogEndingWith(window, " Device not found.\n"), " Device not found.\n");

  // Edited in place by the user, as an editor saves it.
  std::ofstream(Settings(), std::ios::binary) << Codes({{kUp, "Up"}, {kLeft, "Left"}});
  std::string expected = " Device not found.\nSettings reloaded: 2 buttons.\n";
  EXPECT_EQ(LogEndingWith(window, "2 buttons.\n"), expected);
  Play(std::string("press ") + kLeft + "\nwait 200\n");
  EXPECT_EQ(TvEvents(2), KeyPair("Left"));
  expected += "Left:0\n";

  // Something that is no file in its place: the table in force stays.
  ASSERT_EQ(rename(Settings().c_str(), (Settings() + ".saved").c_str()), 0);
  ASSERT_EQ(mkdir(Settings().c_str(), 0700), 0);
  expected += "Settings.ini cannot be read (" + Settings() + "): the settings in force stay.\n";
  EXPECT_EQ(LogEndingWith(window, "stay.\n"), expected);
  Play(std::string("press ") + kLeft + "\nwait 200\n");
  EXPECT_EQ(TvEvents(2), KeyPair("Left")) << "the old table went";
  expected += "Left:0\n";

  // A new Baud: the receiver starts again as a terminal (and finds none plugged in just now).
  ASSERT_EQ(rmdir(Settings().c_str()), 0);
  WriteSettings(Codes({{kUp, "Up"}, {kLeft, "Left"}}) + "[COM]\r\nBaud=9600\r\n");
  expected += "Settings reloaded: 2 buttons.\n Device not found.\n";
  EXPECT_EQ(LogEndingWith(window, "found.\n"), expected);
  EXPECT_TRUE(WaitUntil([&] { return observer_->Text(window, "_NET_WM_NAME") == "Baud: 9600"; }, 2000ms));
  auto irsim = StartIrsim("text Hello\nwait 100\npress " + std::string(kLeft) + "\nwait 200\n");
  EXPECT_EQ(IrsimOutput(*irsim), std::vector<std::string>{BaudLine(9600)});
  EXPECT_EQ(LogEndingWith(window, "Hello"), expected + "Hello");
  EXPECT_EQ(TvEvents(0, 300ms), Events{}) << "a terminal acts on nothing";
  Close(*irdesk, window);
}

TEST_F(IrdeskX11MenuTest, LearnOnceWithADisplayShowsTheWindowAndTheResultAndEndsWithoutThePlacement) {
  const std::string before = Codes({{kUp, "Up"}});
  WriteSettings(before);
  auto irsim = StartIrsim(std::string("wait 300\npress ") + kOther1 + "\nwait 100\npress " + kOther1 + "\nwait 3000\n");
  auto irdesk = LinuxIrdeskTest::StartIrdesk(
      {{"DISPLAY", xvfb_->display()}, {"XAUTHORITY", xvfb_->authority()}, {"PATH", Path()}}, {"--learn", "Mute"});
  EXPECT_NE(WindowOf(*irdesk), 0u) << "the log shows in the window";
  // The result stays before the user's eyes, in a box, until it is closed.
  Window box = TopLevel("irdesk", 10000ms);
  ASSERT_NE(box, 0u) << "no box tells the result";
  Save(box, "irdesk_x11_learned.png");
  EXPECT_EQ(irdesk->Wait(300ms), std::nullopt) << "the program waits for the box";
  Xdotool({"windowfocus", "--sync", std::to_string(box)});
  Xdotool({"key", "Return"});
  EXPECT_EQ(irdesk->Wait(10000ms), 0) << irdesk->Stderr();
  std::string after = before;
  after.replace(after.find("Max=0"), 5, "Max=1");
  EXPECT_EQ(FileBytes(Settings()), after + "1=" + kOther1 + ";Mute\r\n");
}

}  // namespace
}  // namespace irdesk::e2e
