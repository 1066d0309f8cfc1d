// The section "Actions" through the whole program on the sim: read at start-up after the code
// table, its unusable keys logged before the first press, and presses acting through it.
#include <gtest/gtest.h>

#include <set>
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

// A receiver that sends these reports once opened.
void AddReceiver(ProgramOnSim& p, const std::vector<sim::Report>& reports) {
  sim::HidInterface hid;
  hid.path = kReceiverPath;
  hid.reportsOnOpen = reports;
  p.sim.kernel.AddInterface(hid);
}

std::vector<sim::Report> Presses(const std::vector<std::string>& codes) {
  std::vector<sim::Report> reports;
  for (const std::string& bits : codes) {
    if (bits == "repeat") {
      reports.push_back(irsim::RepeatReport());
      continue;
    }
    for (const sim::Report& r : irsim::PressReports(bits)) reports.push_back(r);
  }
  return reports;
}

const char kCodes[] =
    "[Codes]\r\nMax=7\r\n0=0110;Up\r\n1=0111;Off\r\n2=0010;Top\r\n3=0011;OK\r\n4=0100;Left\r\n"
    "5=01000;Guide\r\n6=01001;Red\r\n7=01010;Blue\r\n";

const std::set<std::string> kEffects = {"FindWindowA",    "PostMessageA", "BringWindowToFront", "SendKeyInput",
                                        "SendClickInput", "StartProgram", "StartProcess"};

TEST(ProgramActions, UnusableKeysAreLoggedAtStartUpAndTheOtherButtonsAct) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) +
                                   "[Actions]\r\nTop=key Ctl+T\r\nGuide=run guide.exe --today\r\n"
                                   "Red=key R, focus\r\nBlue=run blue.exe\r\nGreen=key G\r\n");
  p.sim.programs.startProgramResult = false;  // neither program can start
  const Handle tv = p.sim.programs.AddTopLevelWindow("TV");
  AddReceiver(p, Presses({"0010", "01000", "01001", "0110"}));
  p.Run();

  EXPECT_EQ(p.sim.window.logText,
            u"[Actions] Top: unknown key 'Ctl'\r\n"
            u"[Actions] Green: no button of that name in [Codes]\r\n"
            u"Top:0\r\nGuide:0\r\n"
            u"Could not start the program of the button Guide: guide.exe --today (The system cannot find the file "
            u"specified.)\r\n"
            u"Red:0\r\nUp:0\r\n");
  // The lines are there before the window shows: start-up logs them, not the first press.
  EXPECT_LT(p.sim.IndexOf("AppendToLog"), p.sim.IndexOf("ShowMainWindow"));
  EXPECT_GT(p.sim.IndexOf("AppendToLog"), p.sim.IndexOf("GetPrivateProfileStringA"));

  // Top does nothing; Guide's program cannot start: the log says why, no box waits for the user,
  // and the presses after it act.
  EXPECT_TRUE(p.sim.window.messageBoxes.empty());
  ASSERT_EQ(p.sim.programs.startedPrograms.size(), 1u);
  EXPECT_EQ(p.sim.programs.startedPrograms[0].environment,
            (ProgramEnvironment{{"IRDESK_BUTTON", "Guide"}, {"IRDESK_REPEAT", "0"}}));
  ASSERT_EQ(p.sim.programs.keyInputs.size(), 1u);
  EXPECT_EQ(p.sim.programs.keyInputs[0].focus, tv);
  EXPECT_EQ(p.sim.programs.keyInputs[0].keys, (std::vector<KeyInput>{{'R', true}, {'R', false}}));
  ASSERT_EQ(p.sim.programs.posted.size(), 2u);  // Up, down and up
  EXPECT_EQ(p.sim.programs.posted[0].wParam, kVkUp);
}

TEST(ProgramActions, ASectionThatNamesOtherButtonsLeavesTheBuiltInOnesMessageForMessage) {
  auto effects = [](const std::string& section) {
    ProgramOnSim p;
    p.sim.SetFile(kSettingsFile, kCodes + section);
    p.sim.programs.AddTopLevelWindow("TV");
    AddReceiver(p, Presses({"0110", "repeat", "0010", "0100", "repeat", "repeat", "0011", "0111", "01000"}));
    p.Run();
    EXPECT_EQ(p.sim.programs.startedProcesses.size(), 1u) << section;
    return p.CallsOf(kEffects, static_cast<size_t>(p.sim.IndexOf("SetupDiGetClassDevsA")));
  };
  const std::vector<std::string> builtIn = effects("");
  ASSERT_GE(builtIn.size(), 20u);
  EXPECT_EQ(effects("[Actions]\r\nWindow=TV\r\nGuide=none\r\nBlue=key B, global\r\n"), builtIn);
  EXPECT_EQ(effects("[Actions]\r\nLeft=key Left, repeat\r\nTop=key Ctrl+T\r\nOK=dblclick watched\r\nOff=shutdown\r\n"),
            builtIn)
      << "the built-in actions written out";
}

TEST(ProgramActions, TheTerminalReadsNoActionsAndLogsOnlyTheDevicesText) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile,
                std::string(kCodes) + "[COM]\r\nBaud=9600\r\n[Actions]\r\nTop=key Ctl+T\r\nUp=run x\r\n");
  AddReceiver(p, {sim::MakeReport({0, 6, 'U', 'p', ':', '0', 13, 10})});
  p.Run();
  EXPECT_EQ(p.sim.window.logText, u"Up:0\r\n");
  EXPECT_EQ(p.sim.Count("ProfileKeyNames"), 0u);
  EXPECT_TRUE(p.sim.programs.startedPrograms.empty());
}

TEST(ProgramActions, AButtonRunsAtMostFourProgramsAtOnceAndTheLogTellsOfAPressNotRun) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Actions]\r\nGuide=run guide.exe\r\nBlue=run blue.exe\r\n");
  p.AddReceiver();
  const std::string guide = "01000";
  const std::string blue = "01010";
  p.Run({[&] {
           for (int i = 0; i < 5; ++i) p.Press(guide);
           p.Press(blue);  // another button's programs are its own
         },
         [&] {
           p.sim.programs.EndProgram(p.sim.programs.startedPrograms.at(1).id);
           p.Press(guide);
           p.Press(guide);
         }});
  const Text notRun = u"Not started: the button Guide has 4 programs running still.\r\n";
  EXPECT_EQ(p.sim.window.logText, u"Guide:0\r\nGuide:0\r\nGuide:0\r\nGuide:0\r\nGuide:0\r\n" + notRun +
                                      u"Blue:0\r\nGuide:0\r\nGuide:0\r\n" + notRun);
  std::vector<std::string> started;
  for (const sim::StartedProgram& program : p.sim.programs.startedPrograms) started.push_back(program.commandLine);
  EXPECT_EQ(started,
            (std::vector<std::string>{"guide.exe", "guide.exe", "guide.exe", "guide.exe", "blue.exe", "guide.exe"}));
  EXPECT_TRUE(p.sim.window.messageBoxes.empty()) << "a press not run is no failure";
}

}  // namespace
}  // namespace irdesk
