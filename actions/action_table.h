// What each button does: the section "Actions" of Settings.ini, parsed into a table of actions,
// and the built-in actions of the buttons it does not name.
//
// The table is built once from the settings and then only read: the dispatch (button_actions.h)
// takes it as a whole, so a new table built from changed settings can simply replace the old one.
//
// A value is one action and its options, separated by commas:
//   key CHORD          Ctrl, Shift, Alt, Win and at most one key, joined by "+" (kKeyNames)
//   click [watched]    a left click at the target's client origin; watched: at OkTarget
//   dblclick [watched] a left double click there
//   run COMMAND LINE   a program started with IRDESK_BUTTON and IRDESK_REPEAT in its environment
//   shutdown           the shutdown command of the platform
//   none               nothing
// Options: repeat (act on accepted repeats too), repeat=DELAY/RATE (repeats paced by time: none
// before DELAY ms since the press, then at most one per RATE ms), window=TITLE (the target), and one delivery:
// post (posted window messages, the default), focus (the target brought to the front, then real
// input) or global (real input to whatever has the focus, no target). Words and key names are
// not case-sensitive. A run value takes only its options written last, each after a comma
// ("repeat", "repeat=DELAY/RATE", "after=MS", "within=MS"); everything between "run" and them is
// the command line.
//
// Beside a button's plain key NAME, the key NAME:hold gives what a press held for after=MS (600
// by default) does instead, once, and NAME:double what two presses within=MS (350 by default) do
// instead (press_timing.h). A ":" is never part of a button's name, so these keys name no button.
//
// Sections "Actions.NAME" hold the bindings for one program: while the foreground window matches
// their Program= (its program's file name) and/or Title= (a pattern with * and ?), letter case
// aside, a button they bind does what they say; the first such section in the file counts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/other_programs.h"
#include "platform/text_codec.h"
#include "recognition/recognition_state.h"

namespace irdesk {

enum class ActionKind { kKey, kClick, kDoubleClick, kRun, kShutdown, kNone };
enum class Delivery { kPost, kFocus, kGlobal };

// Modifiers and one key (virtual-key code; 0: the modifiers alone).
struct KeyChord {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool win = false;
  uint32_t key = 0;
  bool operator==(const KeyChord&) const = default;
};

// repeat=DELAY/RATE: no repeat acts before delayMs have passed since the press, then at most one
// per rateMs.
struct RepeatPace {
  uint32_t delayMs = 0;
  uint32_t rateMs = 0;
  bool operator==(const RepeatPace&) const = default;
};

struct ButtonAction {
  ActionKind kind = ActionKind::kNone;
  KeyChord chord;              // kKey
  bool watched = false;        // kClick, kDoubleClick: at OkTarget
  std::optional<Text> window;  // window=TITLE; none: the table's default target
  Delivery delivery = Delivery::kPost;
  bool repeat = false;             // acts on repeat lines (count above 0) too
  std::optional<RepeatPace> pace;  // with repeat: only the repeats that this lets through
  Text commandLine;                // kRun
  // Bound in a program's section: without window=, the target is the window in front at the press.
  bool front = false;
  bool operator==(const ButtonAction&) const = default;
};

// The section's default target title (key "Window").
inline constexpr char16_t kDefaultTargetTitle[] = u"TV";
inline constexpr char16_t kActionsSection[] = u"Actions";
inline constexpr char16_t kWindowKey[] = u"Window";

// The prefix of a program's section: "Actions.vlc".
inline constexpr char16_t kProgramSectionPrefix[] = u"Actions.";
inline constexpr char kProgramSectionPrefixAnsi[] = "Actions.";
inline constexpr char16_t kProgramKey[] = u"Program";
inline constexpr char16_t kTitleKey[] = u"Title";
inline constexpr uint32_t kDefaultHoldMs = 600;
inline constexpr uint32_t kDefaultDoubleMs = 350;

// Another action for a press held long enough, or for two presses in a short time.
struct TimedAction {
  ButtonAction action;
  uint32_t ms = 0;  // held this long (hold); the second press this soon after the first (double)
  bool operator==(const TimedAction&) const = default;
};

// What the keys of one section bind, by button name, exactly as the code table has it.
struct ButtonBindings {
  std::map<Text, ButtonAction> buttons;  // NAME
  std::map<Text, TimedAction> holds;     // NAME:hold
  std::map<Text, TimedAction> doubles;   // NAME:double

  // Whether any of the three binds the button.
  bool Binds(const Text& name) const;
};

// A section "Actions.NAME": bindings for the foreground window of one program.
struct ProgramActions : ButtonBindings {
  Text section;                 // "Actions.vlc", as the file spells it
  std::optional<Text> program;  // Program=: the program's file name, without its folder
  std::optional<Text> title;    // Title=: a pattern, * any run of characters and ? one

  // Whether the window in front is this program's: every one given of Program and Title matches,
  // letter case aside. No window (0) matches nothing.
  bool Matches(const ForegroundWindowInfo& front) const;
};

struct ActionTable : ButtonBindings {
  Text window = kDefaultTargetTitle;     // where key and click actions go without window=
  std::vector<ProgramActions> programs;  // in file order

  // The section's action for the button, else its built-in one, else null. Names compare whole
  // and case-sensitively.
  const ButtonAction* Find(const Text& name) const;
  // The first program section that matches front, or null.
  const ProgramActions* ProgramFor(const ForegroundWindowInfo& front) const;
};

// title against a Title= pattern: * stands for any run of characters, ? for one; letter case
// aside as window titles compare.
bool TitleMatchesPattern(std::u16string_view title, std::u16string_view pattern);

// The built-in action of a button name ("Left", "Right", "Up", "Down", "Top", "OK", "Off"), or null.
const ButtonAction* BuiltInAction(const Text& name);

// The table without a section: the built-in actions, to "TV".
const ActionTable& DefaultActionTable();

// One name of kKeyNames: what a chord may hold besides the modifiers.
struct KeyName {
  Text name;
  uint32_t virtualKey;
};
// Letters, digits, F1-F24, arrows, editing keys, media and volume keys, in the order of the README.
extern const std::vector<KeyName> kKeyNames;

// A value parsed: the action, or the error (a phrase for the log line) when it cannot be used.
struct ParsedAction {
  std::optional<ButtonAction> action;
  Text error;
  std::optional<uint32_t> after;   // after=MS, for a NAME:hold key
  std::optional<uint32_t> within;  // within=MS, for a NAME:double key
};

// Parses one value of the section. Never fails; an unusable value gives its error and no action.
// The command line of a run action is not checked here (see LoadActionTable).
ParsedAction ParseAction(const Text& value);

// The key presses and releases of a chord: Ctrl, Shift, Alt, Win down (those it holds), the key
// down and up, the modifiers up in the reverse order.
std::vector<KeyInput> ChordStrokes(const KeyChord& chord);

struct LoadedActions {
  ActionTable table;
  std::vector<Text> log;  // one line per unusable key, CR LF ended, in file order
};

// Builds the table from the section "Actions" and the sections "Actions.NAME" of Settings.ini
// for the buttons of codeTable. The
// section's keys are listed once (ProfileKeyNames) and their values read with ReadIniKeys, as
// every other key of the file: names match without regard to
// letter case, of equal keys the first counts.
// "Window" gives the default target; every other key gives the action of each button of that
// name. A key that cannot be used logs a line "[Actions] NAME: what is wrong" and makes its
// buttons do nothing; a key that names no button logs a line too. A program section without
// Program= and Title= logs "[Actions.NAME]: no Program= or Title=" and is not used. Without the
// sections nothing else is read and the table is DefaultActionTable. Never fails.
LoadedActions LoadActionTable(const PackedCodeTable& codeTable);

// A key of the section and its value, as the file has them.
struct ActionEntry {
  Text key;
  Text value;
};

// LoadActionTable's work once the section is read: the table and its log lines for the buttons of
// codeTable from the section's entries in file order. A run action's command line must have an
// ANSI form (text) and be one that programs can start as written (CommandLineProblem).
LoadedActions BuildActionTable(const PackedCodeTable& codeTable, const std::vector<ActionEntry>& entries,
                               TextCodec& text, OtherPrograms& programs);

// A program section as the file has it: its name ("Actions.vlc") and its keys in file order.
struct ProgramSection {
  Text name;
  std::vector<ActionEntry> entries;
};

// BuildActionTable with the program sections too, in file order.
LoadedActions BuildActionTable(const PackedCodeTable& codeTable, const std::vector<ActionEntry>& entries,
                               const std::vector<ProgramSection>& programSections, TextCodec& text,
                               OtherPrograms& programs);

}  // namespace irdesk
