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
#include "platform/common/cp1252.h"
#include "platform/sim/sim_os.h"
#include "recognition/matcher.h"

namespace {

void Fail(const char* what) {
  fprintf(stderr, "%s\n", what);
  abort();
}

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

  irdesk::sim::SimOs sim;
  irdesk::ScopedOs use(sim);
  sim.SetFile("C:\\irdesk\\Settings.ini", "[Codes]\r\nMax=3\r\n" + file + "\r\n[Actions]\r\n" + value);
  sim.programs.commandLineProblem = [](const std::string& line) {
    return line.find('\'') != std::string::npos ? std::string("an unclosed quote") : std::string();
  };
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
  return 0;
}
