// Report bytes as the receiver delivers them, through the decoder and the matcher, with timer
// ticks in between: exactly the lines that reach the receiver's handler.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/sim/sim_os.h"
#include "recognition/matcher.h"
#include "recognition/symbol_decoder.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

// 27 symbols, so with the reset symbol this press takes 28 of a report's 62 payload bytes and fits
// in one report.
constexpr char kUpBits[] = "000101110110101100011011110";
// 70 symbols, so that the press continues in a second report.
const std::string kLeftBits = "0123456780" + std::string(60, '1');

// One thing that happens: an input report, or a 100 ms timer tick.
struct Item {
  // When set, the item only runs TickStep, and report is ignored.
  bool tick = false;
  std::array<uint8_t, 64> report{};
};
using Script = std::vector<Item>;

// The head is byte 0, the payload count, then the payload; the rest stays zero. It must not exceed
// 64 bytes. {0, 1, 1} carries one payload byte, 1, which decodes to the symbol "0".
Script Report(std::vector<uint8_t> head) {
  Item item;
  std::copy(head.begin(), head.end(), item.report.begin());
  return {item};
}
// A count of 0 adds no symbol but still advances ReportCounter, and the matcher runs again while a
// code is held. That is why one empty report after a repeat raises a second repeat line.
Script Empty(int n) { return Script(static_cast<size_t>(n), Item{}); }
Script Ticks(int n) { return Script(static_cast<size_t>(n), Item{true, {}}); }

Script Reports(const std::vector<irsim::Report>& reports) {
  Script script;
  for (const irsim::Report& report : reports) script.push_back(Item{false, report});
  return script;
}
// A press as the receiver sends it: the reset symbol and the code's symbols, in as many reports
// as they need, then empty reports up to 23 in all.
Script Press(const std::string& bits) { return Reports(irsim::PressReports(bits)); }
Script Repeat() { return Reports({irsim::RepeatReport()}); }

Script Then(std::initializer_list<Script> parts) {
  Script script;
  for (const Script& part : parts) script.insert(script.end(), part.begin(), part.end());
  return script;
}

TEST(RecognitionEndToEnd, ReportsBecomeLines) {
  struct Row {
    const char* what;
    Script script;
    std::vector<Text> lines;
  };
  // The reset symbol starts the counter again, so 23 reports bring it to 23, where the lookup
  // begins. Dropping the last one leaves it at 22 and no line is raised.
  Script shortPress = Press(kUpBits);
  shortPress.pop_back();
  // After a match CurrentCode holds the button's name, so a further symbol "0" makes it "Up0": the
  // lookup fails, the repeat is disarmed and the Repeat() that follows raises nothing.
  const std::vector<Row> rows = {
      {"a press", Press(kUpBits), {u"Up:0\r\n"}},
      {"22 reports are not enough", shortPress, {}},
      {"a press of a long code", Press(kLeftBits), {u"Left:0\r\n"}},
      {"an unknown code", Press("0101"), {u"not match '0101'\r\n"}},
      {"held button",
       Then({Press(kUpBits), Repeat(), Repeat(), Repeat()}),
       {u"Up:0\r\n", u"Up:1\r\n", u"Up:2\r\n", u"Up:3\r\n"}},
      {"repeat seen in two reports counts twice",
       Then({Press(kUpBits), Repeat(), Empty(1), Repeat()}),
       {u"Up:0\r\n", u"Up:1\r\n", u"Up:2\r\n", u"Up:3\r\n"}},
      {"repeat signal later than the second report disarms",
       Then({Press(kUpBits), Repeat(), Empty(2), Repeat()}),
       {u"Up:0\r\n", u"Up:1\r\n", u"Up:2\r\n"}},
      {"repeat within three ticks", Then({Press(kUpBits), Ticks(3), Repeat()}), {u"Up:0\r\n", u"Up:1\r\n"}},
      {"repeat after four ticks", Then({Press(kUpBits), Ticks(4), Repeat()}), {u"Up:0\r\n"}},
      {"repeat before any press", Then({Repeat(), Press(kUpBits)}), {u"Up:0\r\n"}},
      {"a symbol after the match without a reset",
       Then({Press(kUpBits), Report({0, 1, 1}), Repeat()}),
       {u"Up:0\r\n", u"not match 'Up0'\r\n"}},
      {"a new press resets the count",
       Then({Press(kUpBits), Repeat(), Press(kLeftBits), Repeat()}),
       {u"Up:0\r\n", u"Up:1\r\n", u"Left:0\r\n", u"Left:1\r\n"}},
      {"a count beyond the report resets", Then({Press(kUpBits), Report({0, 63, 2})}), {u"Up:0\r\n"}},
  };

  std::string settings = "[Codes]\r\nShowNotMatching=1\r\nMax=1\r\n0=";
  settings += std::string(kUpBits) + ";Up\r\n1=" + kLeftBits + ";Left\r\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Simulator, state and counts are new for each row, so no armed repeat or count carries over.
    sim::SimOs sim;
    Cp1252Codec codec;
    std::vector<Text> failures;
    ScopedOs use(sim);
    sim.SetFile("C:\\irdesk\\Settings.ini", settings);
    RecognitionState state;
    // LoadCodeTable takes the highest index from CodeMax and reads just the numbered keys, so both
    // fields are set here, before the call.
    state.CodeMax = 1;
    state.ShowNotMatchingFlag = 1;
    LoadCodeTable(state);
    // Kept outside the report loop because the matcher counts repeats in it from one report to the
    // next.
    int16_t repeatCount = 0;
    std::vector<Text> lines;

    // Larger than a report: a count of 63 reaches byte 64, which is zero and so acts as a reset
    // symbol.
    std::array<uint8_t, 191> readBuffer{};
    for (const Item& item : row.script) {
      if (item.tick) {
        TickStep(state);
        continue;
      }
      std::fill(readBuffer.begin(), readBuffer.begin() + 190, 0);  // as before every read
      std::copy(item.report.begin(), item.report.end(), readBuffer.begin());
      // The decoder calls back at most once per report, after advancing the counter, and not at
      // all when no code is collected.
      ProcessCodeReport(readBuffer.data(), readBuffer.size(), state, [&] {
        MatchCode(
            state, repeatCount, [&](const Text& mess, const ButtonEvent*) { lines.push_back(mess); }, codec,
            [&](const Text& description) { failures.push_back(description); });
      });
    }
    EXPECT_EQ(lines, row.lines);
    // MatchCode hands a failed step to the callback instead of throwing, so it would otherwise go
    // unnoticed here.
    EXPECT_TRUE(failures.empty());
  }
}

}  // namespace
}  // namespace irdesk
