// The dispatch of a button line through an action table on the sim: for each kind of action and
// delivery, what is looked up, posted, brought to the front, sent as real input and started.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "actions/button_actions.h"
#include "platform/common/utf8.h"
#include "platform/sim/sim_os.h"

namespace irdesk {
namespace {

constexpr Handle kOkTargetValue = 0x4242;

// The table of "name=value" lines (every value must parse), with the default target title.
ActionTable Table(const std::vector<std::pair<Text, Text>>& entries, const Text& window = u"TV") {
  // A value that does not parse is reported as a test failure and then left out, so the optional
  // is not read while empty. Buttons left out of the entries are simply absent from table.buttons,
  // which is how the rows below reach the built-in actions.
  ActionTable table;
  table.window = window;
  for (const auto& [name, value] : entries) {
    ParsedAction parsed = ParseAction(value);
    EXPECT_TRUE(parsed.action.has_value()) << Utf8FromText(value) << ": " << Utf8FromText(parsed.error);
    if (parsed.action) table.buttons[name] = *parsed.action;
  }
  return table;
}

// The calls that reach other programs, in order, with window handles written as the titles of the
// sim's windows ("OK" for Program().OkTarget).
std::vector<std::string> Effects(const sim::SimOs& sim, const std::map<Handle, std::string>& titles) {
  // Calls outside this set, such as those that only concern the program's own window, are dropped,
  // so an expected list does not depend on them. A new system call that reaches other programs
  // must be added here, or the rows will not notice it.
  static const std::set<std::string> kNames = {"FindWindowA",    "PostMessageA", "BringWindowToFront", "SendKeyInput",
                                               "SendClickInput", "StartProgram", "StartProcess"};
  std::vector<std::string> effects;
  for (const sim::Call& call : sim.calls) {
    if (kNames.count(call.name) == 0) continue;
    std::string args = call.args;
    for (const auto& [handle, title] : titles) {
      const std::string number = std::to_string(handle);
      // The number must be the whole first argument, ending at a comma or at the end of the text.
      // Otherwise a handle 12 would also match the start of "123, 2" and give a wrong title.
      // Handles missing from the map stay numbers, which is why a click at the pointer reads
      // "SendClickInput(0, 1)".
      if (args.compare(0, number.size(), number) == 0 && (args.size() == number.size() || args[number.size()] == ',')) {
        args = title + args.substr(number.size());
      }
    }
    // A result of 0 marks a call as failed, except for FindWindowA, where 0 is the ordinary answer
    // for a window that does not exist.
    effects.push_back(call.name + "(" + args + ")" + (call.name == "FindWindowA" || call.result != 0 ? "" : " failed"));
  }
  return effects;
}

// One button line and everything it may cause. The effects are the complete ordered list, so an
// additional call fails a row just as a missing one does. The window comes last with a default, so
// that only a row with another default target has to give it.
struct DispatchRow {
  const char* what;
  std::vector<std::pair<Text, Text>> entries;
  const char16_t* mess;
  std::vector<std::string> effects;
  Text window = u"TV";
};

TEST(ConfiguredButtons, EachActionAndDeliveryReachesItsTarget) {
  // Opens the expected effects of the rows whose default target is "TV". The lookup comes before
  // the action is chosen, so it is there even for a button set to none, an unknown name or a
  // repeat that is ignored.
  const std::string tvLookup = "FindWindowA(TV)";
  // Chords press their keys in the written order and release them in reverse: Ctrl+Shift+R goes
  // down as 17, 16, 82 and up as 82, 16, 17. The modifiers are thus held for as long as the letter
  // is. Real input keeps the same order within a single SendKeyInput call.
  const std::vector<DispatchRow> rows = {
      {"a chord posted to the default target",
       {{u"Red", u"key Ctrl+Shift+R"}},
       u"Red:0\r\n",
       {tvLookup, "PostMessageA(TV, 0x100, 17, 1)", "PostMessageA(TV, 0x100, 16, 1)", "PostMessageA(TV, 0x100, 82, 1)",
        "PostMessageA(TV, 0x101, 82, 1)", "PostMessageA(TV, 0x101, 16, 1)", "PostMessageA(TV, 0x101, 17, 1)"}},
      {"the section's Window is the default target, of the built-in actions too",
       {},
       u"Up:0\r\n",
       {"FindWindowA(Kodi)", "PostMessageA(Kodi, 0x100, 38, 1)", "PostMessageA(Kodi, 0x101, 38, 1)"},
       u"Kodi"},
      {"window= is looked up for the action; the default target is still looked up first",
       {{u"Next", u"key Ctrl+Right, window=Kodi"}},
       u"Next:0\r\n",
       {tvLookup, "FindWindowA(Kodi)", "PostMessageA(Kodi, 0x100, 17, 1)", "PostMessageA(Kodi, 0x100, 39, 1)",
        "PostMessageA(Kodi, 0x101, 39, 1)", "PostMessageA(Kodi, 0x101, 17, 1)"}},
      {"a posted key without its window goes nowhere",
       {{u"Next", u"key N, window=Nowhere"}},
       u"Next:0\r\n",
       {tvLookup, "FindWindowA(Nowhere)"}},
      {"focus: the target to the front, then the chord as real input",
       {{u"Red", u"key Alt+F4, focus"}},
       u"Red:0\r\n",
       {tvLookup, "BringWindowToFront(TV)", "SendKeyInput(down 18 down 115 up 115 up 18)"}},
      {"focus without its window sends nothing",
       {{u"Red", u"key R, focus, window=Nowhere"}},
       u"Red:0\r\n",
       {tvLookup, "FindWindowA(Nowhere)"}},
      {"global: real input to whatever has the focus, no lookup of its own",
       {{u"Mute", u"key VolumeMute, global"}},
       u"Mute:0\r\n",
       {tvLookup, "SendKeyInput(down 173 up 173)"}},
      {"a posted click: the left button down and up at the client origin",
       {{u"Select", u"click"}},
       u"Select:0\r\n",
       {tvLookup, "PostMessageA(TV, 0x201, 1, 0)", "PostMessageA(TV, 0x202, 0, 0)"}},
      {"a posted double click on the default target",
       {{u"OK", u"dblclick"}},
       u"OK:0\r\n",
       {tvLookup, "PostMessageA(TV, 0x203, 0, 0)"}},
      {"a watched double click with focus: OkTarget to the front, then two real clicks there",
       {{u"OK", u"dblclick watched, focus"}},
       u"OK:0\r\n",
       {tvLookup, "BringWindowToFront(OK)", "SendClickInput(OK, 2)"}},
      {"a global click: where the pointer is",
       {{u"Select", u"click, global"}},
       u"Select:0\r\n",
       {tvLookup, "SendClickInput(0, 1)"}},
      {"run: the command line as written, the button and the count in the environment",
       {{u"Guide", u"run \"C:\\Program Files\\Guide\\guide.exe\" --today"}},
       u"Guide:0\r\n",
       {tvLookup,
        "StartProgram(\"C:\\Program Files\\Guide\\guide.exe\" --today, IRDESK_BUTTON=Guide IRDESK_REPEAT=0 "
        "IRDESK_PRESS=press)"}},
      {"run with repeat runs on each repeat, with its count",
       {{u"Vol", u"run vol.exe +5, repeat"}},
       u"Vol:3\r\n",
       {tvLookup, "StartProgram(vol.exe +5, IRDESK_BUTTON=Vol IRDESK_REPEAT=3 IRDESK_PRESS=repeat)"}},
      {"without repeat a repeat line does nothing", {{u"Red", u"key R, focus"}}, u"Red:1\r\n", {tvLookup}},
      {"repeat on a key",
       {{u"Up", u"key Up, repeat"}},
       u"Up:2\r\n",
       {tvLookup, "PostMessageA(TV, 0x100, 38, 1)", "PostMessageA(TV, 0x101, 38, 1)"}},
      {"none silences a built-in button", {{u"Off", u"none"}}, u"Off:0\r\n", {tvLookup}},
      {"shutdown on another button",
       {{u"Power", u"shutdown"}},
       u"Power:0\r\n",
       {tvLookup, "StartProcess(c:\\windows\\system32\\shutdown.exe -s -f -t 2, 1)"}},
      {"a button the section does not name keeps its built-in action",
       {{u"Red", u"none"}},
       u"Top:0\r\n",
       {tvLookup, "PostMessageA(TV, 0x100, 17, 1)", "PostMessageA(TV, 0x100, 84, 1)", "PostMessageA(TV, 0x101, 84, 1)",
        "PostMessageA(TV, 0x101, 17, 1)"}},
      {"names compare exactly: the section's Red is not red", {{u"Red", u"key R"}}, u"red:0\r\n", {tvLookup}},
  };
  for (const DispatchRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A new sim for each row keeps the recorded calls and the focus of one row out of the next.
    sim::SimOs sim;
    ScopedOs use(sim);
    const Handle tv = sim.programs.AddTopLevelWindow("TV");
    const Handle kodi = sim.programs.AddTopLevelWindow("Kodi");
    // Unlike a made-up number, this is a window the sim knows, so bringing it to the front can
    // succeed. Its title differs from "OK" on purpose of the lookup: the rows reach it through
    // Program().OkTarget, and no FindWindowA call names it.
    const Handle ok = sim.programs.AddTopLevelWindow("watched");
    Program().TvWindow = 0;
    Program().OkTarget = ok;
    const ActionTable table = Table(row.entries, row.window);

    HandleReceiverMessage(row.mess, 1, kRecognitionBaud, table);

    EXPECT_EQ(sim.window.logText, Text(row.mess));
    EXPECT_EQ(Effects(sim, {{tv, "TV"}, {kodi, "Kodi"}, {ok, "OK"}}), row.effects);
    // TvWindow keeps the default target of the table, not the window of the action. The row with
    // the window "Kodi" ends with that handle, while "Next" with window=Kodi posts to Kodi and
    // still leaves the handle of "TV".
    EXPECT_EQ(Program().TvWindow, row.window == u"TV" ? tv : kodi);
  }
}

// Order and refusal of the front for focus delivery. The sim notes which window had the focus when
// input arrived, so a key sent too early would be recorded against the other window.
TEST(ConfiguredButtons, RealInputGoesOutOnlyOnceTheTargetIsAtTheFront) {
  sim::SimOs sim;
  ScopedOs use(sim);
  const Handle tv = sim.programs.AddTopLevelWindow("TV");
  const Handle other = sim.programs.AddTopLevelWindow("Other");
  const ActionTable table =
      Table({{u"Red", u"key R, focus"}, {u"Sel", u"click, focus"}, {u"Mute", u"key VolumeMute, global"}});

  // The focus starts elsewhere, so finding tv in the recorded input proves that the window was
  // brought forward first.
  sim.programs.focusWindow = other;
  HandleReceiverMessage(u"Red:0\r\n", 1, kRecognitionBaud, table);
  ASSERT_EQ(sim.programs.keyInputs.size(), 1u);
  EXPECT_EQ(sim.programs.keyInputs[0].focus, tv);
  EXPECT_EQ(sim.programs.keyInputs[0].keys, (std::vector<KeyInput>{{'R', true}, {'R', false}}));

  // A refused front sends nothing: the input would reach the window that kept it.
  sim.programs.focusWindow = other;
  // Stays set for the rest of the test, so the global key below is sent while the front is still
  // refused.
  sim.programs.refuseFront = true;
  HandleReceiverMessage(u"Red:0\r\n", 1, kRecognitionBaud, table);
  HandleReceiverMessage(u"Sel:0\r\n", 1, kRecognitionBaud, table);
  // The count is still the 1 from the accepted press; neither refused action added input.
  EXPECT_EQ(sim.programs.keyInputs.size(), 1u);
  EXPECT_TRUE(sim.programs.clickInputs.empty());

  // global goes to whatever has the focus and brings nothing to the front.
  HandleReceiverMessage(u"Mute:0\r\n", 1, kRecognitionBaud, table);
  ASSERT_EQ(sim.programs.keyInputs.size(), 2u);
  EXPECT_EQ(sim.programs.keyInputs[1].focus, other);
  // Two presses of Red and one of Sel each tried once, including the refused ones. Mute added
  // nothing to the 3.
  EXPECT_EQ(sim.Count("BringWindowToFront"), 3u);
}

TEST(ConfiguredButtons, AFocusClickAtAWindowThatCannotTakeOneLeavesEverythingAsItWas) {
  sim::SimOs sim;
  ScopedOs use(sim);
  const Handle tv = sim.programs.AddTopLevelWindow("TV");
  const Handle other = sim.programs.AddTopLevelWindow("Other");
  // The sim treats tv as a window that cannot take a real click, while it can still come to the
  // front and receive keys.
  sim.programs.unclickableWindows = {tv};
  const ActionTable table = Table({{u"Sel", u"dblclick, focus"}, {u"Red", u"key R, focus"}});

  sim.programs.focusWindow = other;
  HandleReceiverMessage(u"Sel:0\r\n", 1, kRecognitionBaud, table);
  // Whether the click is possible has to be settled before the window is raised. Checked
  // afterwards, the user would lose the focus to a window that then gets no click.
  EXPECT_EQ(sim.Count("BringWindowToFront"), 0u);
  EXPECT_EQ(sim.programs.focusWindow, other);
  EXPECT_TRUE(sim.programs.clickInputs.empty());
  // Keys reach the same window as before.
  HandleReceiverMessage(u"Red:0\r\n", 1, kRecognitionBaud, table);
  // Shows that the limit concerns clicks alone: the same window is raised and typed into by the
  // next press.
  ASSERT_EQ(sim.programs.keyInputs.size(), 1u);
  EXPECT_EQ(sim.programs.keyInputs[0].focus, tv);
}

TEST(ConfiguredButtons, AWatchedClickIsPostedWhateverOkTargetHoldsAndAnyOtherNeedsItsWindow) {
  sim::SimOs sim;
  ScopedOs use(sim);
  // These tests have no fixture to reset Program(), so a handle left by an earlier test must be
  // cleared here for the watched window to count as absent.
  Program().OkTarget = 0;
  const ActionTable table =
      Table({{u"OK", u"dblclick watched"}, {u"Sel", u"click"}, {u"Foc", u"dblclick watched, focus"}});
  HandleReceiverMessage(u"OK:0\r\n", 1, kRecognitionBaud, table);
  HandleReceiverMessage(u"Sel:0\r\n", 1, kRecognitionBaud, table);
  HandleReceiverMessage(u"Foc:0\r\n", 1, kRecognitionBaud, table);
  // Of the three buttons only "OK" posts. "Sel" needs the default target, which the lookup does
  // not find, and "Foc" needs a window to raise.
  ASSERT_EQ(sim.programs.posted.size(), 1u) << "no TV: the click has no window";
  // The watched click goes out with handle 0 exactly as OkTarget holds it; the posted path does
  // not test it first.
  EXPECT_EQ(sim.programs.posted[0].window, 0);
  EXPECT_EQ(sim.programs.posted[0].message, kWmLButtonDblClk);
  EXPECT_EQ(sim.Count("BringWindowToFront"), 0u) << "no watched window yet: nothing to bring to the front";
  EXPECT_TRUE(sim.programs.clickInputs.empty());
}

TEST(ConfiguredButtons, TerminalModeActsOnNothingWhateverTheTableSays) {
  sim::SimOs sim;
  ScopedOs use(sim);
  sim.programs.AddTopLevelWindow("TV");
  // One action for each of the program, key and click paths. Off is not in the table, so its line
  // covers the built-in shutdown as well.
  const ActionTable table = Table({{u"Guide", u"run guide"}, {u"Red", u"key R, global"}, {u"Sel", u"click, focus"}});
  for (const char16_t* mess : {u"Guide:0\r\n", u"Red:0\r\n", u"Sel:0\r\n", u"Off:0\r\n"}) {
    HandleReceiverMessage(mess, 1, 9600, table);
  }
  // No titles are needed, since the list must be empty. Even the lookup of the default target is
  // missing, unlike in recognition mode.
  EXPECT_EQ(Effects(sim, {}), std::vector<std::string>{});
  EXPECT_EQ(sim.window.logText, u"Guide:0\r\nRed:0\r\nSel:0\r\nOff:0\r\n");
}

// The system's reason goes into the log line, in the code page's characters; nothing is thrown,
// so the raiser and the presses after it go on. A name without an ANSI form never reaches the
// system.
TEST(ConfiguredButtons, AProgramThatCannotStartIsALogLineWithTheSystemsReason) {
  sim::SimOs sim;
  ScopedOs use(sim);
  sim.programs.startProgramResult = false;
  // The reason arrives as bytes in the ANSI code page. Byte E4 has to appear in the log as U+00E4,
  // so it must be converted and not read as UTF-8, where it would be incomplete.
  sim.programs.startProgramFailure = "Datei nicht gefunden \xE4";
  // The three buttons fail in two different ways and then succeed: Guide is refused by the system,
  // the second name cannot be written in the code page, and Red shows that a later press still
  // works.
  const ActionTable table =
      Table({{u"Guide", u"run guide.exe --today"}, {u"Vol\u4E00", u"run vol.exe"}, {u"Red", u"key R, global"}});
  for (const char16_t* mess : {u"Guide:0\r\n", u"Vol\u4E00:0\r\n", u"Red:0\r\n"}) {
    EXPECT_NO_THROW(HandleReceiverMessage(mess, 1, kRecognitionBaud, table));
  }
  EXPECT_EQ(sim.window.logText,
            u"Guide:0\r\nCould not start the program of the button Guide: guide.exe --today (Datei nicht gefunden "
            u"\u00E4)\r\n"
            u"Vol\u4E00:0\r\nCould not start the program of the button Vol\u4E00: vol.exe (the button's name has "
            u"characters outside the ANSI code page)\r\n"
            u"Red:0\r\n");
  // Only Guide got as far as the system, and the sim counts that attempt although it failed. The
  // second button was turned down before any start.
  EXPECT_EQ(sim.programs.startedPrograms.size(), 1u);
  EXPECT_EQ(sim.programs.keyInputs.size(), 1u);
}

}  // namespace
}  // namespace irdesk
