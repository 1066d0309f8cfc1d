// The section "Actions" through the whole program on the sim: read at start-up after the code
// table, its unusable keys logged before the first press, and presses acting through it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_title.h"
#include "app_program_fixture.h"
#include "platform/common/utf8.h"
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
            (ProgramEnvironment{{"IRDESK_BUTTON", "Guide"}, {"IRDESK_REPEAT", "0"}, {"IRDESK_PRESS", "press"}}));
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

// The keys posted to window, as their letters: "GH" for G down, G up, H down, H up.
std::string KeysPostedTo(const ProgramOnSim& p, Handle window) {
  std::string keys;
  for (const sim::Posted& posted : p.sim.programs.posted) {
    if (posted.window == window && posted.message == kWmKeyDown) keys += static_cast<char>(posted.wParam);
  }
  return keys;
}

// A button with a hold and a double press, through the program: what comes due later comes with
// the program's timer, at its time, and a reload leaves a press the binding it began with.
TEST(ProgramActions, HoldsAndDoublePressesActWhenTheirTimeComesAndAPressKeepsItsBindingOverAReload) {
  ProgramOnSim p;
  const std::string settings =
      std::string(kCodes) + "[Actions]\r\nGuide=key G\r\nGuide:hold=key H\r\nGuide:double=run dbl.exe\r\n";
  p.sim.SetFile(kSettingsFile, settings);
  const Handle tv = p.sim.programs.AddTopLevelWindow("TV");
  p.AddReceiver();
  const std::string guide = "01000";
  // The press timer is the one-shot thread timer that is not the 100 ms tick.
  auto fireAt = [&](uint32_t tick, uint32_t expectedDelay) {
    ASSERT_NE(p.TimerOf(expectedDelay), 0u) << "a timer of " << expectedDelay << " ms at " << tick;
    p.sim.tick = tick;
    p.sim.hooks.FireTimer(p.TimerOf(expectedDelay));
  };
  auto at = [&](uint32_t tick, std::function<void()> step) {
    return [&p, tick, step] {
      p.sim.tick = tick;
      step();
    };
  };
  auto repeat = [&] { p.sim.kernel.DeliverReport(test_support::kReceiverPath, irsim::RepeatReport()); };
  std::string keysAfterShortPress;
  p.Run({// A short press: ended 200 ms after it, the plain key once the double press's time is over.
         at(1000, [&] { p.Press(guide); }), [&] { fireAt(1200, 200); }, [&] { fireAt(1350, 150); },
         [&] { keysAfterShortPress = KeysPostedTo(p, tv); },
         // Two presses: the double press only.
         at(2000, [&] { p.Press(guide); }), at(2100, [&] { p.Press(guide); }),
         // Held: the hold comes with the first repeat 600 ms after the press.
         at(3000, [&] { p.Press(guide); }), at(3110, repeat), at(3220, repeat), at(3330, repeat), at(3440, repeat),
         at(3550, repeat), at(3660, repeat), at(3770, repeat),
         // A reload in the middle of a press: that press keeps its binding; the next has the new.
         at(5000, [&] { p.Press(guide); }),
         [&] {
           p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Actions]\r\nGuide=key Q\r\n");
           p.form->ReloadSettings();
         },
         [&] { fireAt(5200, 200); }, [&] { fireAt(5350, 150); }, at(6000, [&] { p.Press(guide); })});

  EXPECT_EQ(keysAfterShortPress, "G");
  EXPECT_EQ(KeysPostedTo(p, tv), "GHGQ");
  ASSERT_EQ(p.sim.programs.startedPrograms.size(), 1u);
  EXPECT_EQ(p.sim.programs.startedPrograms[0].commandLine, "dbl.exe");
  EXPECT_EQ(p.sim.programs.startedPrograms[0].environment,
            (ProgramEnvironment{{"IRDESK_BUTTON", "Guide"}, {"IRDESK_REPEAT", "0"}, {"IRDESK_PRESS", "double"}}));
  // The log is the receiver's lines as ever, whatever the timing made of them.
  EXPECT_NE(p.sim.window.logText.find(u"Guide:0\r\nGuide:0\r\nGuide:0\r\nGuide:1\r\n"), Text::npos)
      << Utf8FromText(p.sim.window.logText);
}

// The window in front chooses the map at each press; a held button keeps its press's map; the
// key goes to the window in front unless the action names another.
TEST(ProgramActions, TheWindowInFrontChoosesTheMapAtEachPressAndGetsItsKeys) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) +
                                   "[Actions]\r\nGuide=key G\r\n"
                                   "[Actions.vlc]\r\nProgram=vlc.exe\r\nGuide=key V, repeat\r\n"
                                   "[Actions.web]\r\nTitle=* - Browser\r\nGuide=key W, window=TV\r\n"
                                   "[Actions.films]\r\nTitle=*Film*\r\nGuide=key F\r\n");
  const Handle tv = p.sim.programs.AddTopLevelWindow("TV");
  const Handle vlc = p.sim.programs.AddTopLevelWindow("Film", "VLC.EXE");
  const Handle web = p.sim.programs.AddTopLevelWindow("Film news - Browser", "firefox.exe");
  const Handle mail = p.sim.programs.AddTopLevelWindow("Mail", "mail.exe");
  p.AddReceiver();
  const std::string guide = "01000";
  auto front = [&](Handle window, std::function<void()> then) {
    return [&p, window, then] {
      p.sim.programs.focusWindow = window;
      then();
    };
  };
  auto repeat = [&] { p.sim.kernel.DeliverReport(test_support::kReceiverPath, irsim::RepeatReport()); };
  p.Run({front(vlc, [&] { p.Press(guide); }),
         front(web, repeat),                   // the press's map, to the window that was in front at the press
         front(web, [&] { p.Press(guide); }),  // the first section that matches: web, not films
         front(mail, [&] { p.Press(guide); }), front(0, [&] { p.Press(guide); })});
  EXPECT_EQ(KeysPostedTo(p, vlc), "VV");
  EXPECT_EQ(KeysPostedTo(p, tv), "WGG");
  EXPECT_EQ(KeysPostedTo(p, web), "");
  EXPECT_EQ(KeysPostedTo(p, mail), "");
  EXPECT_EQ(p.sim.Count("ForegroundWindow"), 4u) << "once per press, never for a repeat";
}

// A reload into the terminal mode ends a press that waits: its action never comes.
TEST(ProgramActions, APressThatWaitsDoesNotActOnceTheTerminalModeTakesOver) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Actions]\r\nGuide=key G\r\nGuide:hold=key H\r\n");
  const Handle tv = p.sim.programs.AddTopLevelWindow("TV");
  p.AddReceiver();
  bool timerBeforeReload = false;
  p.Run({[&] { p.Press("01000"); },
         [&] {
           timerBeforeReload = p.TimerOf(kReleaseMs) != 0;
           p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[COM]\r\nBaud=9600\r\n");
           p.form->ReloadSettings();
         },
         [&] {
           p.sim.tick += 1000;
           p.sim.hooks.FireTimers();
         }});
  EXPECT_TRUE(timerBeforeReload);
  EXPECT_EQ(p.TimerOf(kReleaseMs), 0u);
  EXPECT_EQ(KeysPostedTo(p, tv), "");
}

TEST(ProgramActions, WithoutProgramSectionsTheWindowInFrontIsNeverAskedFor) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Actions]\r\nGuide=key G\r\nGuide:hold=key H\r\n");
  p.sim.programs.AddTopLevelWindow("TV");
  AddReceiver(p, Presses({"01000", "repeat", "0110"}));
  p.Run();
  EXPECT_EQ(p.sim.Count("ForegroundWindow"), 0u);
  EXPECT_EQ(p.sim.window.logText, u"Guide:0\r\nGuide:1\r\nUp:0\r\n");
}

// What the desktop says of its reach (a Wayland session's line) is logged at start, after the
// settings' own lines and before the window shows; a line it gathers during an action follows that
// action's button line, and each is logged once.
TEST(ProgramActions, TheDesktopsNotesAreLoggedAtStartAndRightAfterTheActionThatCausedThem) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, std::string(kCodes) + "[Actions]\r\nGreen=key G\r\nUp=click\r\n");
  p.sim.programs.AddTopLevelWindow("TV");
  p.sim.programs.desktopNotes = {u"The desktop offers little.\r\n"};
  p.AddReceiver();
  p.Run({[&] {
           p.sim.programs.desktopNotes = {u"A click is not possible there.\r\n"};  // as the click's post finds
           p.Press("0110");
         },
         [&] { p.Press("0110"); }});
  EXPECT_EQ(p.sim.window.logText,
            u"[Actions] Green: no button of that name in [Codes]\r\n"
            u"The desktop offers little.\r\n"
            u"Up:0\r\nA click is not possible there.\r\nUp:0\r\n");
  EXPECT_LT(p.sim.IndexOf("AppendToLog"), p.sim.IndexOf("ShowMainWindow"));
}

}  // namespace
}  // namespace irdesk
