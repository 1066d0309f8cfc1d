// The section "Actions" of arbitrary bytes: parsing a value and building the table from a whole
// Settings.ini never crash or read out of bounds; a value gives an action or an error, never both
// or neither; every log line names its key; a chord's strokes come in down-up pairs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "actions/action_table.h"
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
  int32_t PostMessageA(irdesk::Handle, uint32_t, irdesk::WParam, irdesk::LParam) override {
    Broken("a message posted");
  }
  bool StartProcess(const char*, int32_t) override { Broken("a process started"); }
  bool OpenDocument(const irdesk::Text&) override { Broken("a document opened"); }
  std::string ShutdownCommandLine() override { Broken("the shutdown command asked for"); }
  bool BringWindowToFront(irdesk::Handle) override { Broken("a window brought to the front"); }
  irdesk::ForegroundWindowInfo ForegroundWindow() override { Broken("the foreground window asked for"); }
  bool SendKeyInput(const std::vector<irdesk::KeyInput>&) override { Broken("keys sent"); }
  bool SendClickInput(irdesk::Handle, int32_t) override { Broken("a click sent"); }
  irdesk::ProgramId StartProgram(const std::string&, const irdesk::ProgramEnvironment&, std::string*) override {
    Broken("a program started");
  }
  bool ProgramRunning(irdesk::ProgramId) override { Broken("a program looked after"); }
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

  Check(irdesk::ParseAction(irdesk::Cp1252ToText(value)));

  static CommandLines programs;
  static irdesk::fuzz::SettingsOs os(&programs);
  os.profiles.SetContents("[Codes]\r\nMax=3\r\n" + file + "\r\n[Actions]\r\n" + value);
  irdesk::RecognitionState state;
  state.CodeMax = 3;
  irdesk::LoadCodeTable(state);
  const irdesk::LoadedActions loaded = irdesk::LoadActionTable(state.CodeTable);
  for (const irdesk::Text& line : loaded.log) {
    if (line.rfind(u"[Actions] ", 0) != 0 || line.size() < 14 || line.substr(line.size() - 2) != u"\r\n") {
      Fail("a log line that does not name its key");
    }
  }
  for (const auto& [name, action] : loaded.table.buttons) {
    if (name.empty()) Fail("an action for the empty name");
    (void)action;
  }
  os.EndInput();
  return 0;
}
