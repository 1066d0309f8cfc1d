// The section "Actions" of arbitrary bytes. The first byte chooses what the input drives, each
// input one thing, so that none pays for the work of the others:
// - a value: parsing it never crashes or reads out of bounds; it gives an action or an error,
//   never both or neither; a chord's strokes come in down-up pairs;
// - a Settings.ini for the code table: it never fails, has its four entries, and the index finds
//   every entry's Bits at that entry or an earlier one with the same Bits;
// - a Settings.ini for the action table of a fixed code table: it never crashes, every log line
//   names its section, and title patterns match without end;
// - the timing of presses, driven by a table built from the input's keys at arbitrary times:
//   never more actions than a press or repeat can set off, and never a call back asked for a time
//   that has passed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "actions/action_table.h"
#include "actions/press_timing.h"
#include "fuzz/settings_os.h"
#include "platform/common/cp1252.h"
#include "recognition/matcher.h"

namespace {

using irdesk::fuzz::Broken;

void Fail(const char* what) { Broken(what); }

// The one question the table asks of other programs: whether a command line can be started.
class CommandLines final : public irdesk::OtherPrograms {
 public:
  std::string CommandLineProblem(const std::string& line) override {
    return line.find('\'') != std::string::npos ? std::string("an unclosed quote") : std::string();
  }
  irdesk::Handle FindWindowA(const char*) override { Broken("a window looked for"); }
  irdesk::Handle FindWindowAsKnown(const char*) override { Broken("a window looked for"); }
  int32_t PostMessageA(irdesk::Handle, uint32_t, irdesk::WParam, irdesk::LParam) override {
    Broken("a message posted");
  }
  bool StartProcess(const char*, int32_t, std::string*) override { Broken("a process started"); }
  bool OpenDocument(const irdesk::Text&) override { Broken("a document opened"); }
  std::string ShutdownCommandLine() override { Broken("the shutdown command asked for"); }
  bool BringWindowToFront(irdesk::Handle) override { Broken("a window brought to the front"); }
  irdesk::ForegroundWindowInfo ForegroundWindow() override { Broken("the foreground window asked for"); }
  bool SendKeyInput(const std::vector<irdesk::KeyInput>&) override { Broken("keys sent"); }
  bool SendClickInput(irdesk::Handle, int32_t) override { Broken("a click sent"); }
  bool CanClickAtWindow(irdesk::Handle) override { Broken("a click placed"); }
  irdesk::ProgramId StartProgram(const std::string&, const irdesk::ProgramEnvironment&, std::string*) override {
    Broken("a program started");
  }
  bool ProgramRunning(irdesk::ProgramId) override { Broken("a program looked after"); }
  std::vector<irdesk::Text> TakeDesktopNotes() override { Broken("the desktop's notes asked for"); }
};

void Check(const irdesk::ParsedAction& parsed) {
  if (parsed.action.has_value() == !parsed.error.empty()) Fail("an action and an error, or neither");
  if (!parsed.action) return;
  if (parsed.action->kind == irdesk::ActionKind::kRun && parsed.action->commandLine.empty()) Fail("run without a line");
  if (parsed.action->kind == irdesk::ActionKind::kKey) {
    const std::vector<irdesk::KeyInput> strokes = irdesk::ChordStrokes(parsed.action->chord);
    if (strokes.empty() || strokes.size() % 2 != 0) Fail("a chord's strokes are not pairs");
    size_t down = 0;
    for (const irdesk::KeyInput& stroke : strokes) down += stroke.down ? 1 : 0;
    if (down * 2 != strokes.size()) Fail("a key pressed and not released");
  }
}

// The services the table asks for, made once.
struct Services {
  CommandLines programs;
  irdesk::fuzz::SettingsOs os{&programs};
};

Services& TheServices() {
  static Services services;
  return services;
}

void DriveValue(FuzzedDataProvider& input) {
  Check(irdesk::ParseAction(irdesk::Cp1252ToText(input.ConsumeRemainingBytesAsString())));
}

// "Actions" or "Actions.NAME", ASCII letter case aside.
bool IsActionsSection(std::u16string_view section) {
  constexpr std::u16string_view kActions = u"actions.";
  if (section.size() < kActions.size() - 1) return false;
  for (size_t i = 0; i < kActions.size() && i < section.size(); ++i) {
    const char16_t c =
        section[i] >= u'A' && section[i] <= u'Z' ? static_cast<char16_t>(section[i] - u'A' + u'a') : section[i];
    if (c != kActions[i]) return false;
  }
  return true;
}

// The buttons of the action table: two names that differ only in letter case (a key binds both),
// others, a name with a blank, one with the built-in action of "Off", and an entry that names no
// button.
const irdesk::PackedCodeTable& Buttons() {
  static const irdesk::PackedCodeTable table{{u"Up", u"0101"},    {u"UP", u"0202"},  {u"Down", u"0303"},
                                             {u"Pad 1", u"0404"}, {u"Off", u"0505"}, {u"", u"0606"}};
  return table;
}

// The rest of the input as Settings.ini after a [Codes] section that begins with Max=3.
void DriveCodes(FuzzedDataProvider& input) {
  irdesk::fuzz::SettingsOs& os = TheServices().os;
  os.profiles.SetContents("[Codes]\r\nMax=3\r\n" + input.ConsumeRemainingBytesAsString());
  irdesk::RecognitionState state;
  state.CodeMax = 3;
  irdesk::LoadCodeTable(state);
  if (state.CodeTable.size() != 4) Fail("not one entry for each key up to Max");
  for (size_t i = 0; i < state.CodeTable.size(); ++i) {
    const irdesk::BitsInPlace bits = state.CodeTable.BitsAt(i);
    if (bits.empty()) continue;
    const int16_t first = state.IndexByBits.FindBitsOf(i);
    if (first < 0 || static_cast<size_t>(first) > i ||
        !state.CodeTable.BitsAt(static_cast<size_t>(first)).Equals(bits)) {
      Fail("an entry's Bits not found at it or an earlier entry with the same Bits");
    }
  }
  os.EndInput();
}

// A value, then the rest of Settings.ini, the value its last line in [Actions], for the buttons of
// Buttons().
void DriveActions(FuzzedDataProvider& input) {
  const std::string value = input.ConsumeRandomLengthString(400);
  const std::string file = input.ConsumeRemainingBytesAsString();
  irdesk::fuzz::SettingsOs& os = TheServices().os;
  os.profiles.SetContents(file + "\r\n[Actions]\r\n" + value);
  const irdesk::LoadedActions loaded = irdesk::LoadActionTable(Buttons());
  for (const irdesk::Text& logged : loaded.log) {
    const std::u16string_view line(logged);
    const size_t close = line.find(u']');
    const std::u16string_view section = close == line.npos ? std::u16string_view() : line.substr(1, close - 1);
    const bool named = line.starts_with(u"[") && IsActionsSection(section);
    if (!named || line.size() < 14 || !line.ends_with(u"\r\n")) Fail("a log line that does not name its section");
  }
  for (const auto& [name, action] : loaded.table.buttons) {
    if (name.empty()) Fail("an action for the empty name");
    (void)action;
  }
  const irdesk::Text valueText = irdesk::Cp1252ToText(value);
  for (const irdesk::ProgramActions& map : loaded.table.programs) {
    if (!map.program && !map.title) Fail("a program's section that matches nothing");
    irdesk::TitleMatchesPattern(valueText, map.title.value_or(u"*"));
  }
  os.EndInput();
}

// The keys a timed input may give: every press of buttons of Buttons(), and the target.
constexpr const char16_t* kTimedKeys[] = {u"up",          u"up:hold",  u"Up:double", u"Down",       u"Down:hold",
                                          u"DOWN:double", u"UP :Hold", u"Pad 1",     u"Off:double", u"Window"};

// One to six keys with values (the values from the front of the input, the rest from its end),
// the table built from them as from a section's entries, then presses and repeats of the buttons
// at times from the rest of the input.
void DriveTiming(FuzzedDataProvider& input) {
  std::vector<irdesk::ActionEntry> entries(input.ConsumeIntegralInRange<size_t>(1, 6));
  for (irdesk::ActionEntry& entry : entries) {
    entry.key = kTimedKeys[input.ConsumeIntegralInRange<size_t>(0, std::size(kTimedKeys) - 1)];
    entry.value = irdesk::Cp1252ToText(input.ConsumeRandomLengthString(260));
  }
  Services& services = TheServices();
  const irdesk::PackedCodeTable& buttons = Buttons();
  const irdesk::LoadedActions loaded = irdesk::BuildActionTable(buttons, entries, services.os.text, services.programs);

  irdesk::PressTiming timing;
  uint32_t now = input.ConsumeIntegral<uint32_t>();
  int16_t count = 0;
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    now += input.ConsumeIntegralInRange<uint32_t>(0, 2000);
    const irdesk::Text name(buttons.Name(input.ConsumeIntegralInRange<size_t>(0, buttons.size() - 1)));
    const auto binding = [&] {
      irdesk::PressBinding bound;
      const auto plain = loaded.table.buttons.find(name);
      if (plain != loaded.table.buttons.end()) bound.action = plain->second;
      const auto hold = loaded.table.holds.find(name);
      if (hold != loaded.table.holds.end()) bound.hold = hold->second;
      const auto twice = loaded.table.doubles.find(name);
      if (twice != loaded.table.doubles.end()) bound.twice = twice->second;
      bound.defaultTarget = loaded.table.window;
      return bound;
    };
    size_t pressed = 0;  // actions of presses, not of repeats
    auto take = [&](const std::vector<irdesk::PressRun>& runs) {
      for (const irdesk::PressRun& run : runs) pressed += run.kind != irdesk::PressKind::kRepeat ? 1 : 0;
    };
    if (input.ConsumeBool()) {
      count = 0;
      take(timing.Press(name, binding(), now));
      // The press that this one ended (or what it had due), and this one's own.
      if (pressed > 2) Fail("a press ran more actions than it can set off");
    } else {
      take(timing.Repeat(name, ++count, now, binding));
      if (pressed > 1) Fail("a repeat ran more than one action that is not a repeat");
    }
    take(timing.Advance(now));
    const std::optional<uint32_t> due = timing.NextDue();
    if (due && static_cast<int32_t>(*due - now) <= 0) Fail("a time that has passed asked for");
  }
  services.os.NothingElseReached();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0: DriveValue(input); break;
    case 1: DriveCodes(input); break;
    case 2: DriveActions(input); break;
    default: DriveTiming(input); break;
  }
  return 0;
}
