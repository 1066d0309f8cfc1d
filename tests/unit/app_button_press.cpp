// Button presses through the whole program on the sim: reports from the receiver, the matcher,
// the main window's handler and the actions, in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_title.h"
#include "app_program_fixture.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

using test_support::kReceiverPath;
using test_support::kSettingsFile;
using test_support::ProgramOnSim;

void AddReceiver(ProgramOnSim& p, const std::vector<std::string>& presses) {
  sim::HidInterface hid;
  hid.path = kReceiverPath;
  for (const std::string& bits : presses) {
    for (const sim::Report& r : irsim::PressReports(bits)) hid.reportsOnOpen.push_back(r);
  }
  p.sim.kernel.AddInterface(hid);
}

const char kCodes[] = "[Codes]\r\nMax=2\r\n0=0110;Up\r\n1=0111;Off\r\n2=0010;Top\r\n";

TEST(ButtonPress, PressesBecomeLogLinesAndKeysPostedToTv) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kCodes);
  const Handle tv = p.sim.programs.AddTopLevelWindow("TV");
  AddReceiver(p, {"0110", "0010"});
  p.Run();
  EXPECT_EQ(p.sim.window.logText, u"Up:0\r\nTop:0\r\n");
  std::vector<std::pair<uint32_t, WParam>> keys;
  for (const sim::Posted& posted : p.sim.programs.posted) {
    EXPECT_EQ(posted.window, tv);
    keys.emplace_back(posted.message, posted.wParam);
  }
  const std::vector<std::pair<uint32_t, WParam>> expected = {{kWmKeyDown, kVkUp},      {kWmKeyUp, kVkUp},
                                                             {kWmKeyDown, kVkControl}, {kWmKeyDown, 84},
                                                             {kWmKeyUp, 84},           {kWmKeyUp, kVkControl}};
  EXPECT_EQ(keys, expected);
}

// After a resume from sleep the receiver starts again, and a shutdown within 10 s of it (the power
// button that woke the computer, read as a press) is logged instead of carried out.
TEST(ButtonPress, AfterAResumeTheReceiverStartsAgainAndAnOffSoonAfterIsIgnored) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kCodes);
  p.AddReceiver();
  const auto at = [&](uint32_t afterResumeMs) {
    ASSERT_TRUE(Program().resumedAt.has_value());
    p.sim.tick = *Program().resumedAt + afterResumeMs;
  };
  p.Run({[&] { p.sim.window.mainWindowEvents.resumed(); },
         [&] {
           at(3400);
           p.Press("0111");
         },
         [&] {
           at(10000);
           p.Press("0111");
         }});
  EXPECT_EQ(p.sim.Count("SetupDiGetClassDevsA"), 2u) << "started, and again after the resume";
  EXPECT_EQ(p.sim.window.logText,
            u"The computer resumed: the receiver starts again.\r\n"
            u"Off:0\r\nOff ignored: the computer resumed 3 s ago.\r\n"
            u"Off:0\r\n");
  ASSERT_EQ(p.sim.programs.startedProcesses.size(), 1u) << "the second Off shuts down";
  EXPECT_EQ(p.sim.programs.startedProcesses[0].commandLine, kWindowsShutdownCommandLine);
}

TEST(ButtonPress, AnOffWhoseCommandCannotStartShowsTheFailureAndTheProgramGoesOn) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kCodes);
  p.sim.programs.startProcessResult = false;
  p.sim.programs.AddTopLevelWindow("TV");
  AddReceiver(p, {"0111", "0110"});
  p.Run();
  ASSERT_EQ(p.sim.window.messageBoxes.size(), 1u);
  EXPECT_EQ(p.sim.window.messageBoxes[0].text,
            u"Could not start the shutdown command: c:\\windows\\system32\\shutdown.exe -s -f -t 2 (The system cannot "
            u"find the file specified.)");
  EXPECT_EQ(p.sim.window.messageBoxes[0].title, kAppTitle);
  EXPECT_EQ(p.sim.window.messageBoxes[0].kind, BoxKind::kError);
  EXPECT_EQ(p.sim.window.logText, u"Off:0\r\nUp:0\r\n");  // the next press is handled as usual
  EXPECT_EQ(p.sim.programs.posted.size(), 2u);
}

// The remote-control clients hear of each button once, before its action: an Off that fails
// (its command does not start) still sends its line, and Up's line goes out before its keys.
TEST(ButtonPress, TheServersClientsGetEachLineOnceAndBeforeTheButtonsAction) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Server]\r\nTcp=8765\r\n");
  p.sim.programs.startProcessResult = false;
  p.sim.programs.AddTopLevelWindow("TV");
  p.AddReceiver();
  size_t peer = 0;
  p.Run({[&] {
           ASSERT_EQ(p.sim.sockets.listeners.size(), 1u);
           peer = p.sim.sockets.Connect(p.sim.sockets.listeners.begin()->first);
         },
         [&] { p.Press("0111"); }, [&] { p.Press("0110"); }});
  EXPECT_EQ(p.sim.window.logText, u"Off:0\r\nUp:0\r\n");
  ASSERT_EQ(p.sim.window.messageBoxes.size(), 1u) << "the Off failed";
  const std::string& received = p.sim.sockets.peers.at(peer).received;
  ASSERT_EQ(std::count(received.begin(), received.end(), '\n'), 2) << received;
  EXPECT_NE(received.find(" 00 Off "), std::string::npos) << received;
  EXPECT_GT(received.find(" 00 Up "), received.find(" 00 Off ")) << received;
  std::vector<std::string> order = p.CallsOf({"SendToSocket", "PostMessageA"});
  ASSERT_GE(order.size(), 4u);
  order.erase(order.begin(), order.end() - 3);  // Up's line and its two keys
  EXPECT_EQ(order[0].rfind("SendToSocket(", 0), 0u) << order[0];
  EXPECT_EQ(order[1].rfind("PostMessageA(", 0), 0u) << order[1];
  EXPECT_EQ(order[2].rfind("PostMessageA(", 0), 0u) << order[2];
}

// The receiver unplugged after a press: its failed read is no report, so it neither counts as a
// repeat of a held Left (a third line and an arrow that no button sent) nor makes the name left
// in the current code a not-match line.
TEST(ButtonPress, AnUnplugAfterAPressAddsNoLineAndNoKey) {
  struct Row {
    const char* what;
    std::string codes;
    std::vector<sim::Report> reports;
    Text log;
    size_t keys;  // key-down and key-up messages posted to TV
  };
  std::vector<sim::Report> leftHeld = irsim::PressReports("0101");
  leftHeld.push_back(irsim::RepeatReport());
  const std::vector<Row> rows = {
      {"a held Left", "[Codes]\r\n0=0101;Left\r\n", leftHeld, u"Left:0\r\nLeft:1\r\n", 4},
      {"a press with not-match lines on", "[Codes]\r\nShowNotMatching=1\r\n0=0110;Up\r\n", irsim::PressReports("0110"),
       u"Up:0\r\n", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, row.codes);
    p.sim.programs.AddTopLevelWindow("TV");
    p.sim.kernel.AddInterface({.path = kReceiverPath, .reportsOnOpen = row.reports});
    p.Run({[&] { p.sim.kernel.RemoveInterface(kReceiverPath); }});
    EXPECT_EQ(p.sim.window.logText, row.log);
    EXPECT_EQ(p.sim.programs.posted.size(), row.keys);
    EXPECT_EQ(p.sim.kernel.completions.back().status, sim::kStatusDeviceNotConnected) << "the unplug ended a read";
  }
}

TEST(ButtonPress, OffSavesTheNormalPlacementBeforeThePowerOffStarts) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kCodes);
  p.sim.programs.AddTopLevelWindow("TV");
  sim::HidInterface hid;
  hid.path = kReceiverPath;
  p.sim.kernel.AddInterface(hid);
  p.Run({[&] {
           p.sim.window.UserMove(300, 400, 7000, 8000);
           p.sim.window.UserSetState(WindowState::kMaximized);
         },
         [&] {
           // The power-off ends the program without a close.
           for (const sim::Report& r : irsim::PressReports("0111")) p.sim.kernel.DeliverReport(kReceiverPath, r);
         }});
  ASSERT_EQ(p.sim.programs.startedProcesses.size(), 1u);
  const ptrdiff_t started = p.sim.IndexOf("StartProcess");
  const ptrdiff_t saved = p.sim.IndexOf("WritePrivateProfileStringA");
  ASSERT_GE(saved, 0);
  EXPECT_LT(saved, started) << "the placement is saved before the shutdown command starts";
  EXPECT_EQ(p.sim.calls[static_cast<size_t>(saved)].args, "Settings, Left, 300, " + kSettingsFile);
  EXPECT_EQ(p.sim.Count("WritePrivateProfileStringA"), 8u) << "at the Off and again at the close";
}

TEST(ButtonPress, TerminalModeShowsTheCharactersAndActsOnNothing) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[COM]\r\nBaud=9600\r\n");
  p.sim.programs.AddTopLevelWindow("TV");
  sim::HidInterface hid;
  hid.path = kReceiverPath;
  hid.reportsOnOpen = {sim::MakeReport({0, 6, 'U', 'p', ':', '0', 13, 10}),
                       sim::MakeReport({0, 6, 'O', 'f', 'f', ':', '0', 13})};
  p.sim.kernel.AddInterface(hid);
  p.Run();
  EXPECT_EQ(p.sim.window.logText, u"Up:0\r\nOff:0\r");
  EXPECT_TRUE(p.sim.programs.posted.empty());
  EXPECT_TRUE(p.sim.programs.startedProcesses.empty());
  EXPECT_EQ(p.sim.Count("FindWindowA"), 0u);        // no lookup either
  EXPECT_EQ(p.sim.Count("FindWindowAsKnown"), 0u);  // (the watch timer never fired)
}

}  // namespace
}  // namespace irdesk
