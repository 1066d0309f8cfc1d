// Learning a button through the whole program on the sim: the menu's dialog, the presses from the
// receiver, the log lines, the two writes, the reload, and every way learning ends without a
// change; and --learn NAME, which learns one button and ends the program with an exit code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/learn_flow.h"
#include "app/window_menu.h"
#include "app_program_fixture.h"

namespace irdesk {
namespace {

using test_support::kSettingsFile;
using test_support::ProgramOnSim;

// The codes share their first 18 bits and differ only near the end, and each begins with 0, since
// a code that begins with 1 reads as a repeat signal. kUp and kDown are in the starting table,
// kMute and kOther are not. kMute ends in 01 and kOther in 10, so telling them apart takes the
// last two bits.
constexpr char kUp[] = "000101110110101100011011110";
constexpr char kDown[] = "000101110110101100011010011";
constexpr char kMute[] = "000101110110101100011100001";
constexpr char kOther[] = "000101110110101100011100010";

// Kept by hand: a comment, a key the program does not know, the placement.
const std::string kSettings =
    "; the living room\r\n"
    "[Settings]\r\nLeft=100\r\nTop=200\r\nWidth=5000\r\nHeight=6000\r\nTheme=dark\r\n"
    "[Codes]\r\nShowNotMatching=1\r\nMax=1\r\n0=" +
    std::string(kUp) + ";Up\r\n1=" + kDown +
    ";Down\r\n"
    "[COM]\r\nBaud=4800\r\n";

// Widens one char at a time without decoding, so the argument must be plain ASCII, as the bit
// strings are.
Text T(const std::string& ascii) { return Text(ascii.begin(), ascii.end()); }

// The program with kSettings (or settings), a receiver and a window titled "TV".
struct Learning : ProgramOnSim {
  explicit Learning(const std::string& settings = kSettings) {
    sim.SetFile(kSettingsFile, settings);
    AddReceiver();
    tv = sim.programs.AddTopLevelWindow("TV");
  }
  void PickLearn(std::optional<Text> answer) {
    sim.window.askTextAnswers.push_back(std::move(answer));
    sim.window.UserPicksMenuItem(kMenuLearnButton);
  }
  // The writes to section "Codes", as "key=value".
  std::vector<std::string> CodeWrites() const {
    std::vector<std::string> writes;
    for (const sim::Call& call : sim.CallsNamed("WritePrivateProfileStringA")) {
      if (call.args.rfind("Codes, ", 0) != 0) continue;
      // "Codes, KEY, VALUE, FILE" as "KEY=VALUE".
      const std::string rest = call.args.substr(7, call.args.rfind(", ") - 7);
      const size_t comma = rest.find(", ");
      std::string write = rest.substr(0, comma);
      write += '=';
      write += rest.substr(comma + 2);
      writes.push_back(write);
    }
    return writes;
  }
  Handle tv = 0;
};

TEST(LearnButton, TwoEqualPressesAddTheEntryAndTheButtonWorksAtOnce) {
  Learning p;
  std::string fileAfterLearning;
  p.Run({[&] { p.PickLearn(u"  Mute "); }, [&] { p.Press(kMute); },
         [&] {
           // While learning, a held button repeats nothing.
           p.sim.kernel.DeliverReport(test_support::kReceiverPath, irsim::RepeatReport());
         },
         [&] { p.Press(kMute); },
         [&] {
           fileAfterLearning = *p.sim.File(kSettingsFile);
           p.Press(kMute);  // now a button of the table
         },
         [&] { p.Press(kUp); }});

  ASSERT_EQ(p.sim.window.askedTexts.size(), 1u);
  EXPECT_EQ(p.sim.window.askedTexts[0].title, u"Learn a button");
  EXPECT_EQ(p.sim.window.logText,
            u"Learning \"Mute\": press the button on the remote.\r\n"
            u"Press \"Mute\" once more to confirm.\r\n"
            u"Learned \"Mute\": " +
                T(kMute) +
                u" (entry 2).\r\n"
                u"Settings reloaded: 3 buttons.\r\n"
                u"Mute:0\r\nUp:0\r\n");
  // The entry first, then Max: a stop between them leaves the old table.
  EXPECT_EQ(p.CodeWrites(), (std::vector<std::string>{"2=" + std::string(kMute) + ";Mute", "Max=2"}));
  std::string expected = kSettings;
  expected.replace(expected.find("Max=1"), 5, "Max=2");
  expected.replace(expected.find("[COM]"), 0, "2=" + std::string(kMute) + ";Mute\r\n");
  EXPECT_EQ(fileAfterLearning, expected);
  // Nothing acted while learning; the Up after it did.
  std::vector<WParam> keys;
  for (const sim::Posted& posted : p.sim.programs.posted) keys.push_back(posted.wParam);
  EXPECT_EQ(keys, (std::vector<WParam>{kVkUp, kVkUp}));
  EXPECT_EQ(Recognition().CodeTable.size(), 3u);
}

// Start-up, the learn step and the reload after it each read the file in one batch (one reading
// of it on a real system, however young the file): none of their reads is made outside a batch,
// and every batch ends.
TEST(LearnButton, StartUpTheLearnStepAndItsReloadReadInBatches) {
  Learning p;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); }, [&] { p.Press(kMute); }});
  EXPECT_EQ(Recognition().CodeTable.size(), 3u);  // learned, and reloaded
  EXPECT_GT(p.sim.CallsNamed("GetPrivateProfileStringA").size(), 3u);
  EXPECT_EQ(p.sim.profiles.readsOutsideBatches, 0);
  EXPECT_EQ(p.sim.profiles.readBatchDepth, 0);
}

// The learned entry goes into [Codes] alone: the sections of actions, program sections and their
// hold and double keys stay as written, and the reload binds the new button by them.
TEST(LearnButton, LearningKeepsEverySectionOfActionsAndTheReloadBindsTheNewButton) {
  const std::string actions =
      "[Actions]\r\nMute:hold=key M, after=800 ; held\r\n"
      "[Actions.vlc]\r\nProgram=vlc.exe\r\nMute:double=key V\r\n";
  Learning p(kSettings + actions);
  std::string fileAfterLearning;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); }, [&] { p.Press(kMute); },
         [&] { fileAfterLearning = *p.sim.File(kSettingsFile); }});
  std::string expected = kSettings + actions;
  expected.replace(expected.find("Max=1"), 5, "Max=2");
  expected.replace(expected.find("[COM]"), 0, "2=" + std::string(kMute) + ";Mute\r\n");
  EXPECT_EQ(fileAfterLearning, expected);
  EXPECT_EQ(p.sim.window.logText,
            u"[Actions] Mute:hold: no button of that name in [Codes]\r\n"
            u"[Actions.vlc] Mute:double: no button of that name in [Codes]\r\n"
            u"Learning \"Mute\": press the button on the remote.\r\n"
            u"Press \"Mute\" once more to confirm.\r\n"
            u"Learned \"Mute\": " +
                T(kMute) + u" (entry 2).\r\nSettings reloaded: 3 buttons.\r\n");
  ASSERT_NE(p.form->Actions, nullptr);
  EXPECT_EQ(p.form->Actions->holds.at(u"Mute").ms, 800u);
  ASSERT_EQ(p.form->Actions->programs.size(), 1u);
  EXPECT_EQ(p.form->Actions->programs[0].doubles.count(u"Mute"), 1u);
}

TEST(LearnButton, TwoPressesThatDifferStartThePairAgain) {
  Learning p;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); }, [&] { p.Press(kOther); }, [&] { p.Press(kOther); },
         [&] { p.Press(kOther); }});
  EXPECT_EQ(p.sim.window.logText,
            u"Learning \"Mute\": press the button on the remote.\r\n"
            u"Press \"Mute\" once more to confirm.\r\n"
            u"The two presses gave different codes: press \"Mute\" on the remote again.\r\n"
            u"Press \"Mute\" once more to confirm.\r\n"
            u"Learned \"Mute\": " +
                T(kOther) +
                u" (entry 2).\r\n"
                u"Settings reloaded: 3 buttons.\r\n");
  EXPECT_EQ(p.CodeWrites(), (std::vector<std::string>{"2=" + std::string(kOther) + ";Mute", "Max=2"}));
}

TEST(LearnButton, NoPressFor30SecondsACancelOrANewLearnEndItWithoutAChange) {
  Learning p;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); },
         [&] {
           ASSERT_NE(p.TimerOf(kLearnTimeoutMs), 0u);
           p.sim.hooks.FireTimer(p.TimerOf(kLearnTimeoutMs));
         },
         [&] {
           EXPECT_EQ(p.TimerOf(kLearnTimeoutMs), 0u);
           p.Press(kUp);  // matched again
         },
         [&] { p.PickLearn(std::nullopt); },                            // the dialog's Cancel
         [&] { p.PickLearn(u"Mute"); }, [&] { p.PickLearn(u"Vol+"); },  // learning again cancels the one that runs
         [&] { p.Press(kMute); }});
  EXPECT_EQ(p.sim.window.logText,
            u"Learning \"Mute\": press the button on the remote.\r\n"
            u"Press \"Mute\" once more to confirm.\r\n"
            u"Learning \"Mute\" ended: no press for 30 seconds. Nothing was changed.\r\n"
            u"Up:0\r\n"
            u"Learning cancelled. Nothing was changed.\r\n"
            u"Learning \"Mute\": press the button on the remote.\r\n"
            u"Learning \"Mute\" cancelled. Nothing was changed.\r\n"
            u"Learning \"Vol+\": press the button on the remote.\r\n"
            u"Press \"Vol+\" once more to confirm.\r\n"
            // The close cancels the one that is still waiting for its second press.
            u"Learning \"Vol+\" cancelled. Nothing was changed.\r\n");
  EXPECT_EQ(p.CodeWrites(), std::vector<std::string>{});
}

TEST(LearnButton, WhatCannotBeLearnedIsRefusedWithTheReasonAndNothingIsWritten) {
  struct Row {
    const char* what;
    std::string settings;
    Text name;
    const char* press;  // null: refused before any press
    Text line;          // the log's last line
  };
  const std::string full = "[Codes]\r\nMax=32766\r\n";
  const std::vector<Row> rows = {
      {"empty name", kSettings, u"  ", nullptr, u"Not learned: the name is empty."},
      {"line break", kSettings, u"Vol\nup", nullptr, u"Not learned: a name cannot hold a line break."},
      {"colon", kSettings, u"Ch:1", nullptr,
       u"Not learned: a name cannot hold \":\" (a button's line ends its name there)."},
      {"equals", kSettings, u"A=B", nullptr, u"Not learned: a name cannot hold \"=\"."},
      {"leading 1", kSettings, u"1st", nullptr,
       u"Not learned: a name cannot begin with \"1\" (it would read as a repeat signal)."},
      {"code that begins with 1", kSettings, u"Mute", "1011101",
       u"Not learned: the code 1011101 begins with \"1\": it reads as a repeat signal and can never match."},
      {"code in the table", kSettings, u"Mute", kDown,
       u"Not learned: the code " + T(kDown) + u" is \"Down\" already (entry 1)."},
      {"full table", full, u"Mute", nullptr, u"Not learned: the table is full (Max is 32766)."},
      {"terminal mode", "[COM]\r\nBaud=9600\r\n", u"Mute", nullptr,
       u"Not learned: buttons are learned at Baud=4800; the receiver runs as a terminal at 9600."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Learning p(row.settings);
    std::string after;
    std::vector<std::function<void()>> steps = {[&] { p.PickLearn(row.name); }};
    if (row.press != nullptr) steps.push_back([&] { p.Press(row.press); });
    steps.push_back([&] { after = *p.sim.File(kSettingsFile); });
    p.Run(steps);
    const Text log = p.sim.window.logText;
    ASSERT_GE(log.size(), row.line.size() + 2);
    EXPECT_EQ(log.substr(log.size() - row.line.size() - 2), row.line + u"\r\n");
    EXPECT_EQ(log.find(u"Learning \"", 0) != Text::npos, row.press != nullptr);
    EXPECT_EQ(p.CodeWrites(), std::vector<std::string>{});
    EXPECT_EQ(after, row.settings);
    EXPECT_TRUE(p.sim.programs.posted.empty()) << "the refused press acted";
  }
}

TEST(LearnButton, AnEntryLeftBeyondMaxIsReplacedAndTheLogSaysWhatItHeld) {
  // What a program stopped between the two writes leaves: the entry, but Max as before.
  const std::string settings = "[Codes]\r\nMax=0\r\n0=" + std::string(kUp) + ";Up\r\n1=0101;Half\r\n";
  Learning p(settings);
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); }, [&] { p.Press(kMute); }});
  EXPECT_NE(p.sim.window.logText.find(u"Entry 1 held \"0101;Half\" beyond Max; it is replaced.\r\n"
                                      u"Learned \"Mute\": " +
                                      T(kMute) + u" (entry 1).\r\n"),
            Text::npos)
      << std::string(p.sim.window.logText.begin(), p.sim.window.logText.end());
  EXPECT_EQ(p.CodeWrites(), (std::vector<std::string>{"1=" + std::string(kMute) + ";Mute", "Max=1"}));
}

TEST(LearnButton, AFailedWriteIsNoSuccess) {
  Learning p;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); },
         [&] {
           p.sim.profiles.failProfileWrites = true;
           p.Press(kMute);
         },
         [&] { p.sim.profiles.failProfileWrites = false; }});
  EXPECT_NE(p.sim.window.logText.find(
                u"Not learned: C:\\irdesk\\Settings.ini could not be written: the system refused the write."),
            Text::npos);
  EXPECT_EQ(p.sim.window.logText.find(u"Learned"), Text::npos);
  EXPECT_EQ(Recognition().CodeTable.size(), 2u);
}

TEST(LearnButton, AFailedWriteSaysWhyWhereTheSystemCanTell) {
  Learning p;
  p.Run({[&] { p.PickLearn(u"Mute"); }, [&] { p.Press(kMute); },
         [&] {
           p.sim.profiles.failProfileWrites = true;
           p.sim.folders.writeProblems["c:\\irdesk\\settings.ini"] = WriteProblem::kReadOnly;
           p.Press(kMute);
         },
         [&] { p.sim.profiles.failProfileWrites = false; }});
  EXPECT_NE(p.sim.window.logText.find(u"Not learned: C:\\irdesk\\Settings.ini could not be written: it is read-only."),
            Text::npos);
}

TEST(LearnButton, IntoTheUsersOwnFolderTheFolderIsMadeFirstAndTheNewFileIsWatched) {
  ProgramOnSim p;
  p.sim.folders.userConfigFolder = u"C:\\Users\\ann\\config";
  p.sim.folders.readOnlyFolders.push_back(u"C:\\irdesk");
  p.sim.missingFolders.push_back("c:\\users\\ann\\config\\irdesk");  // nothing to watch at the start
  const std::string file = "C:\\Users\\ann\\config\\irdesk\\Settings.ini";
  p.AddReceiver();
  p.Run({[&] {
           p.sim.window.askTextAnswers.push_back(u"Mute");
           p.sim.window.UserPicksMenuItem(kMenuLearnButton);
         },
         [&] { p.Press(kMute); }, [&] { p.Press(kMute); },
         // Edited by the user afterwards: the file, new to the program, is watched now.
         [&] { p.sim.SetFile(file, *p.sim.File(file) + "[COM]\r\nBaud=9600\r\n"); },
         [&] { p.sim.hooks.FireTimer(p.TimerOf(300)); }});
  const std::vector<std::string> calls = p.CallsOf({"CreateFolder", "WritePrivateProfileStringA"});
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0], "CreateFolder(C:\\Users\\ann\\config\\irdesk)");
  EXPECT_EQ(calls[1], "WritePrivateProfileStringA(Codes, 1, " + std::string(kMute) + ";Mute, " + file + ")");
  EXPECT_EQ(calls[2], "WritePrivateProfileStringA(Codes, Max, 1, " + file + ")");
  EXPECT_EQ(p.sim.window.caption, u"Baud: 9600");
  EXPECT_EQ(p.sim.CallsNamed("WatchFile").at(0).result, 0) << "the folder was there at the start";
}

TEST(LearnOnce, LearnsOneButtonThenEndsWithAnExitCodeAndLeavesThePlacementAlone) {
  struct Row {
    const char* what;
    Text name;
    std::vector<std::string> presses;  // "timeout" fires the learn timer
    bool failWrites;
    int exitCode;
  };
  const std::vector<Row> rows = {
      {"learned", u"Mute", {kMute, kMute}, false, kExitLearned},
      {"no press in time", u"Mute", {kMute, "timeout"}, false, kExitNotLearned},
      {"closed first", u"Mute", {}, false, kExitNotLearned},
      {"refused name", u"Ch:1", {}, false, kExitRefused},
      {"refused code", u"Mute", {kUp}, false, kExitRefused},
      {"write failed", u"Mute", {kMute, kMute}, true, kExitWriteFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Learning p;
    p.form->LearnOnce(row.name);
    std::vector<std::function<void()>> steps;
    for (const std::string& press : row.presses) {
      steps.push_back([&p, press, &row] {
        if (press == "timeout") {
          p.sim.hooks.FireTimer(p.TimerOf(kLearnTimeoutMs));
          return;
        }
        p.sim.profiles.failProfileWrites = row.failWrites;
        p.Press(press);
      });
    }
    p.Run(steps);
    EXPECT_EQ(p.form->ExitCode(), row.exitCode);
    EXPECT_TRUE(p.sim.window.WindowClosed());
    // The program ended by itself, except where the user closed it first.
    EXPECT_EQ(p.sim.window.closeRequests, std::string(row.what) == "closed first" ? 0 : 1);
    for (const sim::Call& call : p.sim.CallsNamed("WritePrivateProfileStringA")) {
      EXPECT_EQ(call.args.rfind("Settings, ", 0), std::string::npos) << call.args;
    }
  }
}

TEST(LearnOnce, AnotherCopyRunningEndsAtOnceAndSaysSo) {
  Learning p;
  p.sim.instance.anotherInstance = true;
  p.form->LearnOnce(u"Mute");
  p.Run();
  EXPECT_EQ(p.form->ExitCode(), kExitAnotherCopy);
  ASSERT_EQ(p.sim.window.messageBoxes.size(), 1u);
  EXPECT_EQ(p.sim.window.messageBoxes[0].text, u"Another copy of irdesk is running. Close it to learn a button.");
  EXPECT_EQ(p.sim.window.messageBoxes[0].kind, BoxKind::kWarning);
  EXPECT_EQ(p.sim.Count("GetPrivateProfileStringA"), 0u);
  EXPECT_EQ(p.sim.window.showCount, 0);
}

TEST(CommandLine, LearnTakesANameOnceBesideTheOtherOptions) {
  struct Row {
    std::vector<Text> arguments;
    // Empty optional: no --learn was given. An empty string means it was given with an empty name,
    // which parses without error.
    std::optional<Text> learn;
    Text error;  // empty: the command line is fine
  };
  // The row with notes.txt shows that a stray argument is no error and that --settings takes the
  // argument after it as its value.
  const std::vector<Row> rows = {
      {{}, std::nullopt, u""},
      {{u"--learn", u"Mute"}, u"Mute", u""},
      {{u"--learn=Vol up"}, u"Vol up", u""},
      {{u"notes.txt", u"--settings", u"a.ini", u"--learn", u"Mute"}, u"Mute", u""},
      {{u"--learn", u""}, u"", u""},  // an empty name is refused by learning, with its reason
      {{u"--learn"}, std::nullopt, u"--learn needs the name of the button"},
      {{u"--learn", u"A", u"--learn=B"}, std::nullopt, u"--learn given twice"},
  };
  for (const Row& row : rows) {
    const CommandLine line = ParseCommandLine(row.arguments);
    EXPECT_EQ(line.ok, row.error.empty()) << row.arguments.size();
    EXPECT_EQ(line.error, row.error);
    // learnName is compared only for a command line that parsed; after an error its value is left
    // open.
    if (line.ok) {
      EXPECT_EQ(line.learnName, row.learn);
    }
  }
}

}  // namespace
}  // namespace irdesk
