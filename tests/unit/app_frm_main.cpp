// The main window on the sim: the start-up and shut-down orders, the placement rules, the second
// instance, the layout of the log box and the saving of the placement.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/app_title.h"
#include "app/program_state.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kSettingsFile;
using test_support::ProgramOnSim;

// Runs the main form from start-up to close on the simulated system and compares the recorded
// calls, the settings file and the window rectangles with what is expected. Settings, screens and
// failures are put into p.sim before p.Run(), because start-up reads them. Steps handed to Run act
// as the user while the program is running, and the checks after it see the state once the window
// has closed. The layout test is the exception: it calls Form_Resize directly, without a run.
std::string Decimal(int64_t value) { return std::to_string(value); }
const char kPlacement[] = "[Settings]\r\nLeft=100\r\nTop=200\r\nWidth=5000\r\nHeight=6000\r\n";

TEST(MainWindow, StartUpRunsInItsOrderAndEndsWithTheReceiver) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kPlacement);
  p.Run();

  const Handle window = p.sim.window.MainWindow();
  // The tail that the profile reads share in the call log: the buffer size and the path, behind
  // each key's default.
  const std::string file = ", 255, " + kSettingsFile + ")";
  // Some places in this order matter. The old window procedure is read before HookProc replaces
  // it, since it has to be kept for putting back at the close. With Max at its default 0 the code
  // table has the single row 0, so one row is read. The receiver starts last, when the window, the
  // hook and both timers are in place.
  const std::vector<std::string> expected = {
      "AnotherInstanceRunning()",
      "GetPrivateProfileStringA(Settings, Left, " + file,
      "GetPrivateProfileStringA(Settings, Top, " + file,
      "GetPrivateProfileStringA(Settings, Width, " + file,
      "GetPrivateProfileStringA(Settings, Height, " + file,
      "ScreenHeightTwips()",
      "MoveMainWindow(100, 200, 5000, 6000)",
      "GetPrivateProfileStringA(Codes, ShowNotMatching, 0" + file,
      "GetPrivateProfileStringA(Codes, Max, 0" + file,
      "GetPrivateProfileStringA(COM, Baud, 4800" + file,
      "SetCaption(Baud: 4800)",
      "GetPrivateProfileStringA(Codes, 0, 000101110110101100011011110;Up" + file,
      "ShowMainWindow()",
      "SetTimer(0, 0, 100, callback)",  // the window-watch component starts watching
      "RegisterDeviceNotificationA(" + Decimal(window) + ", 32, 4)",
      "GetWindowLongA(" + Decimal(window) + ", -4)",
      "SetWindowLongA(" + Decimal(window) + ", -4, " + Decimal(reinterpret_cast<LParam>(&HookProc)) + ")",
      "SetTimer(0, 0, 100, callback)",
      "ShowMainWindow()",
      "SetupDiGetClassDevsA(hid, 0x12)",  // the receiver starts
  };
  // Only the named calls are compared, so other calls in between do not disturb the order.
  std::vector<std::string> seen =
      p.CallsOf({"AnotherInstanceRunning", "GetPrivateProfileStringA", "ScreenHeightTwips", "MoveMainWindow",
                 "SetCaption", "ShowMainWindow", "SetTimer", "RegisterDeviceNotificationA", "GetWindowLongA",
                 "SetWindowLongA", "SetupDiGetClassDevsA"});
  // The run has closed the window too, so the list goes on with shut-down calls, which are cut off
  // here. A list that is too short is filled with empty strings and fails the comparison.
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);

  EXPECT_EQ(Program().PrevWndProc, p.sim.CallsNamed("GetWindowLongA").at(0).result);
  // The first timer belongs to the window watch; the form keeps the id of the second.
  EXPECT_EQ(Program().TimerId, static_cast<uintptr_t>(p.sim.CallsNamed("SetTimer").at(1).result));
  ASSERT_EQ(p.sim.hooks.registrations.size(), 1u);
  // The filter's first byte holds its own length, 32, and the byte at offset 4 holds 5. The
  // comparison covers all 32 bytes, so the others must be zero and not left unset.
  std::vector<uint8_t> filter(32, 0);
  filter[0] = 32;
  filter[4] = 5;
  EXPECT_EQ(p.sim.hooks.registrations[0].filter, filter);
  EXPECT_EQ(p.form->DevNotifyHandle, p.sim.hooks.registrations[0].handle);
  EXPECT_EQ(p.sim.window.showCount, 2);
}

TEST(MainWindow, ShutDownRunsInItsOrderAndLeavesNothingOpen) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kPlacement);
  p.Run();

  const std::string file = ", " + kSettingsFile + ")";
  // The placement is written before anything is taken down. The receiver stops next, then the
  // notification and the two timers go, the watch's timer first, and the window procedure is put
  // back last, with the value that start-up stored.
  const std::vector<std::string> expected = {
      "WritePrivateProfileStringA(Settings, Left, 100" + file,
      "WritePrivateProfileStringA(Settings, Top, 200" + file,
      "WritePrivateProfileStringA(Settings, Height, 6000" + file,
      "WritePrivateProfileStringA(Settings, Width, 5000" + file,
      "CancelIo(0)",  // StopReader: the receiver (no device found) stops
      "UnregisterDeviceNotification(" + Decimal(p.sim.hooks.registrations.at(0).handle) + ")",
      "KillTimer(0, " + Decimal(p.sim.CallsNamed("SetTimer").at(0).result) + ")",  // DetachSource
      "KillTimer(0, " + Decimal(static_cast<int64_t>(Program().TimerId)) + ")",
      "SetWindowLongA(" + Decimal(p.sim.window.MainWindow()) + ", -4, " + Decimal(Program().PrevWndProc) + ")",
  };
  // Starts at the first write of the placement, because start-up also calls SetWindowLongA and
  // would otherwise be matched first.
  const size_t start = static_cast<size_t>(p.sim.IndexOf("WritePrivateProfileStringA"));
  std::vector<std::string> seen = p.CallsOf(
      {"WritePrivateProfileStringA", "CancelIo", "UnregisterDeviceNotification", "KillTimer", "SetWindowLongA"}, start);
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
  // Four keys, four writes: the close saves the placement once, not once for each stage of
  // closing.
  EXPECT_EQ(p.sim.Count("WritePrivateProfileStringA"), 4u);
  EXPECT_TRUE(p.sim.window.WindowClosed());
  EXPECT_TRUE(p.sim.hooks.timers.empty());
  EXPECT_EQ(p.form->ReadCls, nullptr);
  EXPECT_EQ(p.sim.OpenHandleCount(), 0u);
  // Stopping the receiver must not use a handle after closing it; the sim records such uses.
  EXPECT_TRUE(p.sim.closedHandleUses.empty());
}

TEST(MainWindow, AFailedRegistrationAndTimerAreSkippedAtShutDown) {
  ProgramOnSim p;
  p.sim.hooks.failRegistration = true;
  // Makes both timers fail, the watch's and the form's, which is why no KillTimer at all may
  // follow.
  p.sim.hooks.failSetTimer = true;
  p.Run();
  // Zero stands for "nothing registered" here and for "no timer" in TimerId; the shut-down must
  // not hand either to the system.
  EXPECT_EQ(p.form->DevNotifyHandle, 0);
  EXPECT_EQ(Program().TimerId, 0u);
  EXPECT_EQ(p.sim.Count("UnregisterDeviceNotification"), 0u);
  EXPECT_EQ(p.sim.Count("KillTimer"), 0u);
  EXPECT_TRUE(p.sim.window.WindowClosed());
}

TEST(MainWindow, ASecondInstanceEndsBeforeTouchingAnything) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kPlacement);
  p.sim.instance.anotherInstance = true;
  p.Run();
  // This is the complete call list, not a filtered one. The window is created before the check for
  // another instance, but no setting is read and no timer or hook is set.
  EXPECT_EQ(p.sim.CallNames(),
            (std::vector<std::string>{"CreateMainWindow", "AnotherInstanceRunning", "ShowRunningCopy"}));
  EXPECT_EQ(p.form->ExitCode(), 0);
  EXPECT_TRUE(p.sim.window.messageBoxes.empty()) << "the copy that runs shows its window: nothing to say";
  EXPECT_EQ(p.sim.window.showCount, 0);
  EXPECT_EQ(*p.sim.File(kSettingsFile), kPlacement);
  EXPECT_TRUE(p.sim.hooks.timers.empty());
  EXPECT_TRUE(p.sim.hooks.registrations.empty());
}

// A second start hands over to the copy that runs, and says where it runs when nothing is to be
// seen: that copy has no window, or this one no display.
TEST(MainWindow, ASecondStartSaysWhereTheCopyRunsWhenNothingIsToBeSeen) {
  struct Row {
    const char* what;
    // With nullopt the running copy gave no answer, which is not the same as an answer that it has
    // no window.
    std::optional<RunningCopy> answer;
    bool display;
    std::vector<sim::Box> boxes;
  };
  // A box appears when the user would otherwise see nothing happen: the running copy has no
  // window, or this one has no display to show it on. Where the other copy answers and its window
  // is visible here, the window itself is the answer.
  const Row rows[] = {
      {"shown on this display", RunningCopy{true, u"process 12"}, true, {}},
      {"shown, this copy headless",
       RunningCopy{true, u"process 12 on display :0"},
       false,
       {{u"Already running as process 12 on display :0; its window is shown there.", kAppTitle}}},
      {"headless",
       RunningCopy{false, u"process 12"},
       true,
       {{u"Already running as process 12, without a window: its log goes to its standard output.", kAppTitle}}},
      {"no answer: silent, as a second copy always was", std::nullopt, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProgramOnSim p;
    p.sim.instance.anotherInstance = true;
    p.sim.instance.runningCopy = row.answer;
    p.sim.window.hasDisplay = row.display;
    p.Run();
    EXPECT_EQ(p.form->ExitCode(), 0);
    // Stops the test on a wrong number of boxes, since the loop below indexes both lists.
    ASSERT_EQ(p.sim.window.messageBoxes.size(), row.boxes.size());
    for (size_t i = 0; i < row.boxes.size(); ++i) {
      EXPECT_EQ(p.sim.window.messageBoxes[i].text, row.boxes[i].text);
      EXPECT_EQ(p.sim.window.messageBoxes[i].kind, row.boxes[i].kind);
    }
    EXPECT_EQ(p.sim.window.showCount, 0);
    // Even when it has something to say, the second copy ends before it reads any setting.
    EXPECT_EQ(p.sim.Count("GetPrivateProfileStringA"), 0u);
  }
}

TEST(MainWindow, WithoutSettingsTheDesignPlacementAndTheDefaultsApply) {
  ProgramOnSim p;
  p.Run();
  // Without a stored size there is nothing to apply, so the window keeps the size it was created
  // with.
  EXPECT_EQ(p.sim.Count("MoveMainWindow"), 0u);
  EXPECT_EQ(p.sim.CallsNamed("CreateMainWindow").at(0).args, "6135, 13335");
  EXPECT_EQ(p.sim.window.caption, u"Baud: 4800");
  EXPECT_EQ(p.form->BaudSetting, 4800);
  // Max defaults to 0, which is the index of the last row and not a count, so the table still has
  // one row, filled from its default text.
  ASSERT_EQ(Recognition().CodeTable.size(), 1u);
  EXPECT_EQ(Recognition().CodeTable[0].Name, u"Up");
  EXPECT_EQ(Recognition().CodeTable[0].Bits, u"000101110110101100011011110");
  EXPECT_EQ(Recognition().ShowNotMatchingFlag, 0);
  // The design placement is what the close writes.
  EXPECT_EQ(*p.sim.File(kSettingsFile), "[Settings]\r\nLeft=0\r\nTop=0\r\nHeight=13735\r\nWidth=6255\r\n");
}

TEST(MainWindow, TheBaudValueGoesToTheCaptionAndToTheReceiver) {
  struct Case {
    const char* value;
    const char16_t* caption;
    int32_t baud;
  };
  // The value is read as far as it is a number: "4800 baud" stops at the space, and "&H12C0" is
  // hexadecimal for 4096 + 512 + 192 = 4800. A negative value is neither refused nor replaced by
  // the default.
  for (const Case& c : {Case{"9600", u"Baud: 9600", 9600}, Case{"-3", u"Baud: -3", -3},
                        Case{"4800 baud", u"Baud: 4800", 4800}, Case{"&H12C0", u"Baud: 4800", 4800}}) {
    SCOPED_TRACE(c.value);
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, std::string("[COM]\r\nBaud=") + c.value + "\r\n");
    p.Run();
    EXPECT_EQ(p.sim.window.caption, c.caption);
    EXPECT_EQ(p.form->BaudSetting, c.baud);
    // The receiver's baud report (written to no device) carries it behind FD, high byte first.
    ASSERT_FALSE(p.sim.kernel.writes.empty());
    // Taken as unsigned so that the shifts split a negative value into its two's complement bytes:
    // -3 gives FF FF FF FD, while 9600 gives 00 00 25 80.
    const auto bits = static_cast<uint32_t>(c.baud);
    // Only the marker and the four bytes of the baud value are compared; what follows them in the
    // report is not looked at here.
    const std::vector<uint8_t> head(p.sim.kernel.writes[0].bytes.begin(), p.sim.kernel.writes[0].bytes.begin() + 5);
    EXPECT_EQ(head, (std::vector<uint8_t>{0xFD, static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                                          static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)}));
  }
}

TEST(MainWindow, PlacementRules) {
  struct Case {
    const char* settings;
    float screenHeight;
    std::optional<WindowRect> placed;  // nullopt: no placement applied
  };
  // Halves go to the even neighbour for positions as well: Left=1.5 becomes 2, and so does
  // Top=2.5. Width and Height must both be above zero, otherwise Left and Top are dropped with
  // them.
  const std::vector<Case> cases = {
      {"Left=100\r\nTop=200\r\nWidth=5000\r\nHeight=6000", 11520, WindowRect{100, 200, 5000, 6000}},
      // Height is limited to the screen height, rounded half to even; Width is not limited.
      {"Left=100\r\nTop=200\r\nWidth=90000\r\nHeight=20000", 11520, WindowRect{100, 200, 90000, 11520}},
      {"Left=0\r\nTop=0\r\nWidth=5000\r\nHeight=20000", 11520.5f, WindowRect{0, 0, 5000, 11520}},
      {"Left=0\r\nTop=0\r\nWidth=5000\r\nHeight=20000", 11521.5f, WindowRect{0, 0, 5000, 11522}},
      {"Left=0\r\nTop=0\r\nWidth=5000\r\nHeight=11520", 11520, WindowRect{0, 0, 5000, 11520}},
      // Negative positions become 0; positions are not compared with the screen's far edges.
      {"Left=-500\r\nTop=-500\r\nWidth=5000\r\nHeight=6000", 11520, WindowRect{0, 0, 5000, 6000}},
      {"Left=-500\r\nTop=99999\r\nWidth=5000\r\nHeight=6000", 11520, WindowRect{0, 99999, 5000, 6000}},
      {"Left=1.5\r\nTop=2.5\r\nWidth=5000\r\nHeight=6000", 11520, WindowRect{2, 2, 5000, 6000}},
      // No size: no placement at all, whatever Left and Top say.
      {"Left=100\r\nTop=200\r\nWidth=0\r\nHeight=6000", 11520, std::nullopt},
      {"Left=100\r\nTop=200\r\nWidth=5000\r\nHeight=0", 11520, std::nullopt},
      {"Left=-500\r\nTop=-500\r\nWidth=-1\r\nHeight=6000", 11520, std::nullopt},
      {"Left=100\r\nTop=200\r\nWidth=5000\r\nHeight=-6000", 11520, std::nullopt},
      {"Left=100\r\nTop=200", 11520, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, std::string("[Settings]\r\n") + c.settings + "\r\n");
    // Has to be set before Run, since the height is limited during start-up.
    p.sim.window.screenHeightTwips = c.screenHeight;
    p.Run();
    // The design size is that of the inside of the window; the stored and compared rectangles are
    // outer ones, so the frame is added.
    const WindowRect design{0, 0, 6135 + sim::SimProgramWindow::kFrameWidthTwips,
                            13335 + sim::SimProgramWindow::kFrameHeightTwips};
    const WindowRect expected = c.placed.value_or(design);
    // Tells a window that was left alone from one that was moved to where it already stood, which
    // the rectangle alone could not show.
    EXPECT_EQ(p.sim.Count("MoveMainWindow"), c.placed ? 1u : 0u);
    EXPECT_EQ(p.sim.window.windowRect.left, expected.left);
    EXPECT_EQ(p.sim.window.windowRect.top, expected.top);
    EXPECT_EQ(p.sim.window.windowRect.width, expected.width);
    EXPECT_EQ(p.sim.window.windowRect.height, expected.height);
  }
}

TEST(MainWindow, ResizeLaysTheLogBoxOutInTheNormalStateOnly) {
  ProgramOnSim p;
  struct Case {
    WindowState state;
    WindowRect window;
    std::optional<WindowRect> box;  // nullopt: the box keeps its last layout
  };
  // The box is the window less 120 in width and 400 in height: 6255 x 13735 gives 6135 x 13335,
  // and 5000.25 x 6000.5 gives 4880.25 x 5600.5. A window of 100 x 300 would give -20 x -100, so
  // both become 0; at 2000 x 399 only the height does. The order of the cases matters, because a
  // maximised or minimised case expects the layout of the case before it.
  const std::vector<Case> cases = {
      {WindowState::kNormal, {10, 20, 6255, 13735}, WindowRect{0, 0, 6135, 13335}},
      {WindowState::kMaximized, {0, 0, 19200, 11520}, std::nullopt},
      {WindowState::kMinimized, {-32000, -32000, 2400, 555}, std::nullopt},
      {WindowState::kNormal, {0, 0, 5000.25f, 6000.5f}, WindowRect{0, 0, 4880.25f, 5600.5f}},
      // Smaller than the margins: the box gets the size 0, never a negative one.
      {WindowState::kNormal, {0, 0, 100, 300}, WindowRect{0, 0, 0, 0}},
      {WindowState::kNormal, {0, 0, 2000, 399}, WindowRect{0, 0, 1880, 0}},
  };
  // A rectangle that no layout produces, so the first case cannot pass without the box really
  // being set.
  WindowRect last{-1, -1, -1, -1};
  p.sim.window.logBoxRect = last;
  for (const Case& c : cases) {
    p.sim.window.windowState = c.state;
    p.sim.window.windowRect = c.window;
    // Called directly after setting the state and the rectangle, so one call stands for one
    // resize.
    p.form->Form_Resize();
    const WindowRect expected = c.box.value_or(last);
    EXPECT_EQ(p.sim.window.logBoxRect.left, expected.left);
    EXPECT_EQ(p.sim.window.logBoxRect.top, expected.top);
    EXPECT_EQ(p.sim.window.logBoxRect.width, expected.width) << c.window.width;
    EXPECT_EQ(p.sim.window.logBoxRect.height, expected.height) << c.window.height;
    last = p.sim.window.logBoxRect;
  }
}

TEST(MainWindow, ResizingAndClosingWhileRunningKeepTheLastNormalLayoutAndSaveTheNormalPlacement) {
  ProgramOnSim p;
  // The first step gives the only normal layout of the run. What follows in the maximised and
  // minimised states must change neither the log box nor the placement that the close writes.
  p.Run({[&] { p.sim.window.UserMove(300, 400, 7000, 8000.5f); },
         [&] { p.sim.window.UserSetState(WindowState::kMaximized); },
         [&] {
           // Minimised at close: the icon's placement is not the window's.
           p.sim.window.UserSetState(WindowState::kMinimized);
           // Had the close saved the current rectangle, the file would hold -32000 and the window
           // would be lost at the next start.
           p.sim.window.UserMove(-32000, -32000, 2400.5f, 555);
         }});
  // 7000 - 120 and, below, 8000.5 - 400: still the layout of the normal state.
  EXPECT_EQ(p.sim.window.logBoxRect.width, 6880);
  EXPECT_EQ(p.sim.window.logBoxRect.height, 7600.5f);
  // The fraction is kept in the file. There was no file before, so the keys stand in the order
  // they were written, Height ahead of Width.
  EXPECT_EQ(*p.sim.File(kSettingsFile), "[Settings]\r\nLeft=300\r\nTop=400\r\nHeight=8000.5\r\nWidth=7000\r\n");
}

TEST(MainWindow, AStoredRectangleOnNoScreenComesOntoThePrimaryWorkArea) {
  // Twips at 96 dpi: a primary screen of 1280 x 1024 pixels with a taskbar of 40 pixels at the
  // bottom, and a second screen to its right.
  const WindowRect primary{0, 0, 19200, 15360};
  const WindowRect second{19200, 0, 19200, 15360};
  // The taskbar takes 40 x 15 = 600 from the height: 15360 - 600 = 14760.
  const WindowRect bottomBar{0, 0, 19200, 14760};
  // Its right and bottom edges are those of the screen, 900 + 18300 = 19200 and 600 + 14760 =
  // 15360, so only the near edges differ.
  const WindowRect topLeftBars{900, 600, 18300, 14760};  // taskbars at the top and at the left
  struct Case {
    const char* settings;
    std::vector<WindowRect> screens;
    WindowRect work;
    WindowRect placed;
  };
  // Left is brought back to the work area's right edge less the width, 19200 - 6000 = 13200, and
  // Top to 14760 - 7000 = 7760. A coordinate that already fits is kept, as Top=1000 is. Touching
  // does not count as being on a screen: Left=19200 starts where the primary ends and is moved.
  // Being under the taskbar does count, so Top=15000 stays. With a width of 30000 the right edge
  // would ask for -10800, and the work area's left edge, 900, wins.
  const std::vector<Case> cases = {
      // On a screen, wholly or in part: where it was.
      {"Left=25000\r\nTop=1000\r\nWidth=6000\r\nHeight=7000", {primary, second}, bottomBar, {25000, 1000, 6000, 7000}},
      {"Left=18000\r\nTop=1000\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {18000, 1000, 6000, 7000}},
      {"Left=100\r\nTop=15000\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {100, 15000, 6000, 7000}},
      // On a screen that has gone: the nearest place in the work area, the size kept.
      {"Left=25000\r\nTop=1000\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {13200, 1000, 6000, 7000}},
      {"Left=19200\r\nTop=1000\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {13200, 1000, 6000, 7000}},
      {"Left=100\r\nTop=15360\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {100, 7760, 6000, 7000}},
      {"Left=40000\r\nTop=30000\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {13200, 7760, 6000, 7000}},
      {"Left=40000\r\nTop=100\r\nWidth=6000\r\nHeight=7000", {primary}, topLeftBars, {13200, 600, 6000, 7000}},
      // Larger than the work area (Width is not limited, Height only to the screen): its top left
      // corner in the work area.
      {"Left=40000\r\nTop=20000\r\nWidth=30000\r\nHeight=20000", {primary}, topLeftBars, {900, 600, 30000, 15360}},
      // The rules before it hold: negative positions become 0, which lies on the primary screen.
      {"Left=-50000\r\nTop=-500\r\nWidth=6000\r\nHeight=7000",
       {second},
       {19200, 0, 19200, 15360},
       {19200, 0, 6000, 7000}},
      {"Left=-50000\r\nTop=-500\r\nWidth=6000\r\nHeight=7000", {primary}, bottomBar, {0, 0, 6000, 7000}},
      // No screen known: nothing to compare with.
      {"Left=40000\r\nTop=30000\r\nWidth=6000\r\nHeight=7000", {}, {}, {40000, 30000, 6000, 7000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, std::string("[Settings]\r\n") + c.settings + "\r\n");
    // Equal to the primary's height, so the stored height of 20000 is first cut to 15360, and the
    // screens are compared after that.
    p.sim.window.screenHeightTwips = 15360;
    p.sim.window.screenLayout = {c.screens, c.work};
    p.Run();
    // The place is worked out before the window moves; it is not put off screen first and then
    // corrected by a second move.
    EXPECT_EQ(p.sim.Count("MoveMainWindow"), 1u);
    EXPECT_EQ(p.sim.window.windowRect.left, c.placed.left);
    EXPECT_EQ(p.sim.window.windowRect.top, c.placed.top);
    EXPECT_EQ(p.sim.window.windowRect.width, c.placed.width);
    EXPECT_EQ(p.sim.window.windowRect.height, c.placed.height);
  }
}

TEST(MainWindow, TheSessionsEndSavesTheNormalPlacementAsACloseDoes) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kPlacement);
  // Stays empty if the posted step never runs, and then the comparison fails instead of passing on
  // an old text.
  std::optional<std::string> atSessionEnd;
  p.Run({[&] { p.sim.window.UserMove(300, 400, 7000, 8000); },
         [&] { p.sim.window.UserSetState(WindowState::kMaximized); },
         [&] {
           p.sim.window.UserEndSession();
           // The close at the end of the run saves the same values, so the file is copied while
           // the program is still running. Otherwise a session end that saved nothing would go
           // unnoticed.
           p.sim.PostInput([&] { atSessionEnd = p.sim.File(kSettingsFile); });
         }});
  // The rectangle from before maximising. The file already held the four keys, so they are
  // replaced where they stand and Width stays ahead of Height, unlike in a newly made file.
  const std::string saved = "[Settings]\r\nLeft=300\r\nTop=400\r\nWidth=7000\r\nHeight=8000\r\n";
  EXPECT_EQ(atSessionEnd, saved) << "saved before the program is ended";
  EXPECT_EQ(*p.sim.File(kSettingsFile), saved);

  // A second copy, which placed nothing, saves nothing when the session ends.
  ProgramOnSim second;
  second.sim.SetFile(kSettingsFile, kPlacement);
  second.sim.instance.anotherInstance = true;
  second.Run();
  // The handler is connected in a second copy too, so it must itself know that there is no
  // placement to save. Calling an empty one would throw, hence the ASSERT.
  ASSERT_TRUE(second.sim.window.mainWindowEvents.sessionEnding);
  second.sim.window.mainWindowEvents.sessionEnding();
  EXPECT_EQ(*second.sim.File(kSettingsFile), kPlacement);
  EXPECT_EQ(second.sim.Count("WritePrivateProfileStringA"), 0u);
}

TEST(MainWindow, AStopFromOutsideIsACloseThatTheLogTellsOfAndHeadlessSavesNoPlacement) {
  // The same stop in both modes: closing, stopping the receiver and killing the timers must not
  // depend on a display. Only the saving of the placement does.
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display ? "with a display" : "headless");
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, kPlacement);
    p.sim.window.hasDisplay = display;
    // The stop comes in the second step and has to end the run, so the third step fails the test
    // if it is ever reached.
    p.Run({[&] { p.sim.window.UserMove(300, 400, 7000, 8000); }, [&] { p.sim.window.RequestStop(u"SIGTERM"); },
           [&] { ADD_FAILURE() << "the program went on after the stop"; }});
    EXPECT_TRUE(p.sim.window.WindowClosed());
    // One stop leads to exactly one request to close, so the shut-down is not started twice.
    EXPECT_EQ(p.sim.window.closeRequests, 1);
    EXPECT_NE(p.sim.window.logText.find(u"Stop requested (SIGTERM): irdesk closes.\r\n"), Text::npos);
    EXPECT_EQ(p.form->ReadCls, nullptr);
    EXPECT_TRUE(p.sim.hooks.timers.empty());
    EXPECT_EQ(p.sim.OpenHandleCount(), 0u);
    // Headless, the move to 300, 400 has still happened in the sim, yet the file must keep the
    // stored 100, 200: a run without a display must not overwrite the placement of one with a
    // window.
    EXPECT_EQ(*p.sim.File(kSettingsFile),
              display ? "[Settings]\r\nLeft=300\r\nTop=400\r\nWidth=7000\r\nHeight=8000\r\n" : kPlacement);
  }
}

}  // namespace
}  // namespace irdesk
