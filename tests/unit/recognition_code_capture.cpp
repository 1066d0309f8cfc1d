// The code capture of learning, between the decoder and the matcher: which codes it hands on,
// and that nothing is matched, raised or repeated while it runs or while a press outlasts it.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/common/cp1252.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "recognition/symbol_decoder.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

constexpr char kA[] = "000101110110101100011011110";
constexpr char kB[] = "000101110110101100011000111";

enum class Step { kStart, kStop, kStopWhenCaptured };
using Item = std::variant<Step, irsim::Report>;
using Script = std::vector<Item>;

Script Press(const std::string& bits, size_t from = 0, size_t to = irsim::kPressReports) {
  std::vector<irsim::Report> reports = irsim::PressReports(bits);
  return Script(reports.begin() + static_cast<std::ptrdiff_t>(from), reports.begin() + static_cast<std::ptrdiff_t>(to));
}
Script Repeat() { return {irsim::RepeatReport()}; }
// Reports without a reset symbol: a press that goes on after its 23rd report.
Script Longer(int reports) { return Script(static_cast<size_t>(reports), irsim::PayloadReport({})); }
Script Then(std::initializer_list<Script> parts) {
  Script script;
  for (const Script& part : parts) script.insert(script.end(), part.begin(), part.end());
  return script;
}
Script Do(Step step) { return {step}; }

struct Outcome {
  std::vector<Text> captured;
  std::vector<Text> lines;
};

// Runs the script through the decoder, with the capture in front of the matcher as the code loop
// has it. The table knows kA as "A"; codes that match nothing are reported.
Outcome Capture(const Script& script) {
  Cp1252Codec codec;
  RecognitionState state;
  state.CodeTable = {{u"A", Text(kA, kA + sizeof kA - 1)}};
  IndexCodeTable(state);
  state.ShowNotMatchingFlag = 1;
  int16_t repeatCount = 0;
  Outcome outcome;
  bool stopWhenCaptured = false;
  auto captured = [&](const Text& bits) {
    outcome.captured.push_back(bits);
    if (stopWhenCaptured) state.Capture.Stop(state);  // as learning does with its second press
  };
  for (const Item& item : script) {
    if (const Step* step = std::get_if<Step>(&item)) {
      stopWhenCaptured = *step == Step::kStopWhenCaptured;
      if (*step == Step::kStop) {
        state.Capture.Stop(state);
      } else {
        state.Capture.Start(state, captured);
      }
      continue;
    }
    const irsim::Report& report = std::get<irsim::Report>(item);
    uint8_t buffer[191] = {};
    std::copy(report.begin(), report.end(), buffer);
    ProcessCodeReport(buffer, sizeof buffer, state, [&] {
      if (state.Capture.Take(state)) return;
      MatchCode(
          state, repeatCount, [&](const Text& line, const ButtonEvent*) { outcome.lines.push_back(line); }, codec,
          [](const Text&) {});
    });
  }
  return outcome;
}

TEST(CodeCapture, HandsOnOneCompleteCodePerPressAndNothingActs) {
  const Text a(kA, kA + sizeof kA - 1), b(kB, kB + sizeof kB - 1);
  struct Row {
    const char* what;
    Script script;
    std::vector<Text> captured;
    std::vector<Text> lines;
  };
  const std::vector<Row> rows = {
      {"each press once, a known one too, and no line",
       Then({Do(Step::kStart), Press(kA), Press(kB), Press(kB)}),
       {a, b, b},
       {}},
      {"a press that goes on past its 23rd report is taken once",
       Then({Do(Step::kStart), Press(kB), Longer(5)}),
       {b},
       {}},
      {"a press of fewer than 23 reports is no code", Then({Do(Step::kStart), Press(kB, 0, 22), Press(kA)}), {a}, {}},
      {"repeat signals are never taken, and held buttons do not repeat",
       Then({Press(kA), Do(Step::kStart), Repeat(), Repeat(), Do(Step::kStop), Repeat()}),
       {},
       {u"A:0\r\n"}},
      {"the press under way when capturing starts is not taken",
       Then({Press(kB, 0, 10), Do(Step::kStart), Press(kB, 10, 23), Press(kA)}),
       {a},
       {}},
      {"a complete code that begins with 1 is handed on, for learning to refuse",
       Then({Do(Step::kStart), Press("10111")}),
       {u"10111"},
       {}},
      {"the rest of a press that outlasts the capture cannot act; the next press is matched",
       Then({Do(Step::kStopWhenCaptured), Press(kA), Longer(3), Press(kA)}),
       {a},
       {u"A:0\r\n"}},
      {"stopped before a press, the press is matched",
       Then({Do(Step::kStart), Do(Step::kStop), Press(kA)}),
       {},
       {u"A:0\r\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome outcome = Capture(row.script);
    EXPECT_EQ(outcome.captured, row.captured);
    EXPECT_EQ(outcome.lines, row.lines);
  }
}

}  // namespace
}  // namespace irdesk
