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
// Options: repeat (act on accepted repeats too), window=TITLE (the target), and one delivery:
// post (posted window messages, the default), focus (the target brought to the front, then real
// input) or global (real input to whatever has the focus, no target). Words and key names are
// not case-sensitive. A run value takes only "repeat", written last after a comma; everything
// between "run" and that is the command line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

struct ButtonAction {
  ActionKind kind = ActionKind::kNone;
  KeyChord chord;              // kKey
  bool watched = false;        // kClick, kDoubleClick: at OkTarget
  std::optional<Text> window;  // window=TITLE; none: the table's default target
  Delivery delivery = Delivery::kPost;
  bool repeat = false;  // acts on repeat lines (count above 0) too
  Text commandLine;     // kRun
  bool operator==(const ButtonAction&) const = default;
};

// The section's default target title (key "Window").
inline constexpr char16_t kDefaultTargetTitle[] = u"TV";
inline constexpr char16_t kActionsSection[] = u"Actions";
inline constexpr char16_t kWindowKey[] = u"Window";

struct ActionTable {
  Text window = kDefaultTargetTitle;     // where key and click actions go without window=
  std::map<Text, ButtonAction> buttons;  // by button name, exactly as the code table has it

  // The section's action for the button, else its built-in one, else null. Names compare whole
  // and case-sensitively.
  const ButtonAction* Find(const Text& name) const;
};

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

// Builds the table from the section "Actions" of Settings.ini for the buttons of codeTable. The
// section's keys are listed once (ProfileKeyNames) and their values read with ReadIniKeys, as
// every other key of the file: names match without regard to
// letter case, of equal keys the first counts.
// "Window" gives the default target; every other key gives the action of each button of that
// name. A key that cannot be used logs a line "[Actions] NAME: what is wrong" and makes its
// buttons do nothing; a key that names no button logs a line too. Without the section nothing is
// read and the table is DefaultActionTable. Never fails.
LoadedActions LoadActionTable(const std::vector<CodeEntry>& codeTable);

// A key of the section and its value, as the file has them.
struct ActionEntry {
  Text key;
  Text value;
};

// LoadActionTable's work once the section is read: the table and its log lines for the buttons of
// codeTable from the section's entries in file order. A run action's command line must have an
// ANSI form (text) and be one that programs can start as written (CommandLineProblem).
LoadedActions BuildActionTable(const std::vector<CodeEntry>& codeTable, const std::vector<ActionEntry>& entries,
                               TextCodec& text, OtherPrograms& programs);

}  // namespace irdesk
