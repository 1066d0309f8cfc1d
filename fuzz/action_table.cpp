// The section "Actions" of arbitrary bytes: parsing a value and building the table from a whole
// Settings.ini never crash or read out of bounds; a value gives an action or an error, never both
// or neither; every log line names its section; a chord's strokes come in down-up pairs. Title
// patterns match without end, and the timing of presses, driven by the table's bindings at
// arbitrary times, never asks to be called back for a time that has passed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string value = input.ConsumeRandomLengthString(400);
  const std::string file = input.ConsumeRemainingBytesAsString();

  const irdesk::Text valueText = irdesk::Cp1252ToText(value);  // once: each program's title pattern matches it too
  Check(irdesk::ParseAction(valueText));

  static CommandLines programs;
  static irdesk::fuzz::SettingsOs os(&programs);
  os.profiles.SetContents("[Codes]\r\nMax=3\r\n" + file + "\r\n[Actions]\r\n" + value);
  irdesk::RecognitionState state;
  state.CodeMax = 3;
  irdesk::LoadCodeTable(state);
  const irdesk::LoadedActions loaded = irdesk::LoadActionTable(state.CodeTable);
  for (const irdesk::Text& line : loaded.log) {
    const size_t close = line.find(u']');
    irdesk::Text section = close == irdesk::Text::npos ? irdesk::Text() : line.substr(1, close - 1);
    for (char16_t& c : section) c = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    const bool named = line.rfind(u"[", 0) == 0 && (section == u"ACTIONS" || section.rfind(u"ACTIONS.", 0) == 0);
    if (!named || line.size() < 14 || line.substr(line.size() - 2) != u"\r\n") {
      Fail("a log line that does not name its section");
    }
  }
  for (const auto& [name, action] : loaded.table.buttons) {
    if (name.empty()) Fail("an action for the empty name");
    (void)action;
  }
  for (const irdesk::ProgramActions& map : loaded.table.programs) {
    if (!map.program && !map.title) Fail("a program's section that matches nothing");
    irdesk::TitleMatchesPattern(valueText, map.title.value_or(u"*"));
  }

  // Presses and repeats of the code table's buttons at times from the rest of the input.
  irdesk::PressTiming timing;
  uint32_t now = input.ConsumeIntegral<uint32_t>();
  int16_t count = 0;
  for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
    now += input.ConsumeIntegralInRange<uint32_t>(0, 2000);
    const size_t index = input.ConsumeIntegralInRange<size_t>(0, 3);
    const irdesk::CodeEntry entry{irdesk::Text(state.CodeTable.Name(index)), irdesk::Text(state.CodeTable.Bits(index))};
    const auto binding = [&] {
      irdesk::PressBinding bound;
      const auto plain = loaded.table.buttons.find(entry.Name);
      if (plain != loaded.table.buttons.end()) bound.action = plain->second;
      const auto hold = loaded.table.holds.find(entry.Name);
      if (hold != loaded.table.holds.end()) bound.hold = hold->second;
      const auto twice = loaded.table.doubles.find(entry.Name);
      if (twice != loaded.table.doubles.end()) bound.twice = twice->second;
      return bound;
    };
    size_t pressed = 0;  // actions of presses, not of repeats
    auto take = [&](const std::vector<irdesk::PressRun>& runs) {
      for (const irdesk::PressRun& run : runs) pressed += run.kind != irdesk::PressKind::kRepeat ? 1 : 0;
    };
    if (input.ConsumeBool()) {
      count = 0;
      take(timing.Press(entry.Name, binding(), now));
      // The press that this one ended (or what it had due), and this one's own.
      if (pressed > 2) Fail("a press ran more actions than it can set off");
    } else {
      take(timing.Repeat(entry.Name, ++count, now, binding));
      if (pressed > 1) Fail("a repeat ran more than one action that is not a repeat");
    }
    take(timing.Advance(now));
    const std::optional<uint32_t> due = timing.NextDue();
    if (due && static_cast<int32_t>(*due - now) <= 0) Fail("a time that has passed asked for");
  }
  os.EndInput();
  return 0;
}
