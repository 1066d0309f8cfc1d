// The matcher and the tick step: the repeat state table, the lines raised, and the guard that
// shows a failing step in the message box and goes on where the step after it would.
#include "recognition/matcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/common/cp1252.h"

namespace irdesk {
namespace {

constexpr char16_t kUpBits[] = u"000101110110101100011011110";

class MatcherTest : public ::testing::Test {
 protected:
  Cp1252Codec codec;
  RecognitionState state;
  int16_t repeatCount = 0;           // the current receiver's
  std::vector<Text> lines;           // every line raised, also those whose delivery failed
  std::vector<Text> events;          // lines and failures shown, in the order they happened
  std::vector<Text> failures;        // every failure shown
  std::function<void()> whileShown;  // what happens while a failure is shown (a box pumps messages)
  bool failDelivery = false;

  ShowFailure Show() {
    return [this](const Text& description) {
      failures.push_back(description);
      events.push_back(u"box " + description);
      if (whileShown) whileShown();
    };
  }

  void Table(std::vector<CodeEntry> entries) {
    state.CodeTable = std::move(entries);
    state.CodeMax = static_cast<int16_t>(state.CodeTable.size() - 1);
    IndexCodeTable(state);
  }

  // MatchCode as the decoder calls it after a report that left code and counter so.
  void Match(const Text& code, int16_t counter) {
    state.CurrentCode = code;
    state.ReportCounter = counter;
    MatchCode(
        state, repeatCount,
        [this](const Text& mess, const ButtonEvent*) {
          lines.push_back(mess);
          events.push_back(mess);
          if (failDelivery) throw std::runtime_error("Shutdown could not be started");
        },
        codec, Show());
  }

  void PressUp() { Match(kUpBits, 23); }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) TickStep(state);
  }
};

TEST_F(MatcherTest, CodeIsLookedUpFromThe23rdReportOn) {
  Table({{u"Up", kUpBits}});
  state.IdleTicks = 50;
  repeatCount = 7;
  Match(kUpBits, 22);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(state.CurrentCode, kUpBits);
  EXPECT_EQ(state.IdleTicks, 50);

  Match(kUpBits, 23);
  EXPECT_EQ(lines, std::vector<Text>{u"Up:0\r\n"});
  EXPECT_EQ(state.CurrentCode, u"Up");
  EXPECT_EQ(state.LastButton, u"Up");
  EXPECT_EQ(state.RepeatArmed, -1);
  EXPECT_EQ(repeatCount, 0);
  EXPECT_EQ(state.IdleTicks, 0);
  EXPECT_EQ(state.ReportCounter, 23);

  Match(kUpBits, 32767);  // every counter from 23 on searches
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_TRUE(failures.empty());
}

TEST_F(MatcherTest, RepeatsAcceptedInTheFirstTwoReportsAfterAReset) {
  Table({{u"Up", kUpBits}});
  PressUp();
  state.IdleTicks = 2;
  Match(u"1", 1);
  EXPECT_EQ(state.IdleTicks, 0);
  Match(u"1", 2);  // the same signal seen again in the next report counts again
  Match(u"10", 1);
  EXPECT_EQ(lines, (std::vector<Text>{u"Up:0\r\n", u"Up:1\r\n", u"Up:2\r\n", u"Up:3\r\n"}));
  EXPECT_EQ(state.CurrentCode, u"10");  // a repeat leaves the code, the button and the counter
  EXPECT_EQ(state.LastButton, u"Up");
  EXPECT_EQ(state.ReportCounter, 1);

  state.IdleTicks = 2;
  Match(u"1", 3);  // too late: disarms, and nothing is raised until the next match
  EXPECT_EQ(state.RepeatArmed, 0);
  EXPECT_EQ(state.IdleTicks, 2);
  Match(u"1", 1);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(repeatCount, 3);

  PressUp();
  Match(u"1", 1);
  EXPECT_EQ(lines.back(), u"Up:1\r\n");
}

TEST_F(MatcherTest, RepeatBeforeAnyMatchRaisesNothing) {
  Table({{u"Up", kUpBits}});
  Match(u"1", 1);
  Match(u"1", 2);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(repeatCount, 0);
  EXPECT_EQ(state.RepeatArmed, 0);
}

TEST_F(MatcherTest, TicksExpireTheRepeatWindow) {
  struct Row {
    int ticks;
    bool accepted;
  };
  for (Row row : {Row{0, true}, Row{3, true}, Row{4, false}, Row{50, false}}) {
    SCOPED_TRACE(row.ticks);
    lines.clear();
    Table({{u"Up", kUpBits}});
    PressUp();
    Ticks(row.ticks);
    Match(u"1", 1);
    EXPECT_EQ(lines.size(), row.accepted ? 2u : 1u);
    EXPECT_EQ(state.RepeatArmed, row.accepted ? -1 : 0);
  }

  // An accepted repeat starts the window again.
  PressUp();
  Ticks(3);
  Match(u"1", 1);
  Ticks(3);
  Match(u"1", 1);
  EXPECT_EQ(lines.back(), u"Up:2\r\n");
}

TEST_F(MatcherTest, IdleTicksStayBounded) {
  state.IdleTicks = 5999;
  TickStep(state);
  EXPECT_EQ(state.IdleTicks, 6000);
  TickStep(state);
  EXPECT_EQ(state.IdleTicks, 100);
  EXPECT_EQ(state.RepeatArmed, 0);  // ticks never arm
}

TEST_F(MatcherTest, NotMatchLinesOnlyWhenConfiguredButAlwaysDisarm) {
  struct Row {
    int16_t flag;
    Text code;
    std::vector<Text> expect;
  };
  const Row rows[] = {
      {0, u"0111", {}},
      {1, u"0111", {u"not match '0111'\r\n"}},
      {-1, u"0111", {u"not match '0111'\r\n"}},
      {1, u"Up0", {u"not match 'Up0'\r\n"}},  // symbols after a match
      {1, u"up", {u"not match 'up'\r\n"}},    // the comparison is case-sensitive
  };
  Table({{u"Up", kUpBits}, {u"Down", u"UP"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.code.begin(), row.code.end()));
    lines.clear();
    state.ShowNotMatchingFlag = row.flag;
    PressUp();
    Match(row.code, 24);
    lines.erase(lines.begin());
    EXPECT_EQ(lines, row.expect);
    EXPECT_EQ(state.RepeatArmed, 0);
    EXPECT_EQ(state.LastButton, u"Up");
  }
}

TEST_F(MatcherTest, NameBeginningWithOneDisarmsOnTheNextReport) {
  Table({{u"10", u"0101"}});
  state.ShowNotMatchingFlag = 1;
  Match(u"0101", 23);
  EXPECT_EQ(lines, std::vector<Text>{u"10:0\r\n"});
  Match(u"100", 24);  // the name and one symbol: a repeat signal at counter 24
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(state.RepeatArmed, 0);
  EXPECT_EQ(repeatCount, 0);
}

TEST_F(MatcherTest, EmptyNameRaisesALineBeginningWithTheColon) {
  Table({{u"", u"0110"}});
  Match(u"0110", 23);
  EXPECT_EQ(lines, std::vector<Text>{u":0\r\n"});
  EXPECT_EQ(state.CurrentCode, u"");
  EXPECT_EQ(state.LastButton, u"");
  EXPECT_EQ(state.RepeatArmed, -1);
  Match(u"1", 1);
  EXPECT_EQ(lines.back(), u":1\r\n");
}

TEST_F(MatcherTest, LowestIndexWinsAmongEqualBits) {
  Table({{u"A", u"0011"}, {u"B", u"0101"}, {u"C", u"0101"}, {u"D", u"0101"}});
  Match(u"0101", 23);
  EXPECT_EQ(lines, std::vector<Text>{u"B:0\r\n"});
}

TEST_F(MatcherTest, RestartedReceiverCountsRepeatsAfreshWithTheOldButton) {
  Table({{u"Up", kUpBits}});
  PressUp();
  Match(u"1", 1);
  Match(u"1", 2);
  int16_t newReceiverRepeatCount = 0;  // a new receiver object; the process-wide state stays
  state.CurrentCode = Text(u"1");      // not the literal itself: a false -Wrestrict of g++ 12 at -O3
  state.ReportCounter = 1;
  MatchCode(
      state, newReceiverRepeatCount, [this](const Text& mess, const ButtonEvent*) { lines.push_back(mess); }, codec,
      Show());
  EXPECT_EQ(lines.back(), u"Up:1\r\n");
  EXPECT_EQ(repeatCount, 2);
}

TEST_F(MatcherTest, RepeatCountOverflowIsShownAndTheLineStillGoesOut) {
  Table({{u"Up", kUpBits}});
  PressUp();
  events.clear();
  repeatCount = 32766;
  Match(u"1", 1);
  Match(u"1", 2);
  Match(u"1", 1);
  const Text box = Text(u"box ") + kRepeatCountOverflow;
  EXPECT_EQ(events, (std::vector<Text>{u"Up:32767\r\n", box, u"Up:32767\r\n", box, u"Up:32767\r\n"}));
  EXPECT_EQ(failures.size(), 2u);
  EXPECT_EQ(repeatCount, 32767);
  EXPECT_EQ(state.RepeatArmed, -1);
}

TEST_F(MatcherTest, RepeatLineGoesOutEvenWhenTheOverflowBoxLetATickDisarm) {
  Table({{u"Up", kUpBits}});
  PressUp();
  repeatCount = 32767;
  // The box processes window messages: a timer tick in it may disarm, but the line still follows.
  whileShown = [this] {
    state.IdleTicks = 3;
    TickStep(state);
  };
  Match(u"1", 1);
  EXPECT_EQ(lines.back(), u"Up:32767\r\n");
  EXPECT_EQ(state.RepeatArmed, 0);
}

TEST_F(MatcherTest, FailedDeliveryIsShownAndTheMatcherGoesOnAsAfterThatLine) {
  const Text box = u"box Shutdown could not be started";
  Table({{u"Off", u"0202"}});
  state.ShowNotMatchingFlag = 1;
  failDelivery = true;

  Match(u"0202", 23);  // button line: the button and the armed state are still set
  EXPECT_EQ(events, (std::vector<Text>{u"Off:0\r\n", box}));
  EXPECT_EQ(state.LastButton, u"Off");
  EXPECT_EQ(state.RepeatArmed, -1);

  events.clear();
  Match(u"1", 1);  // repeat line: counted, window restarted, still armed
  EXPECT_EQ(events, (std::vector<Text>{u"Off:1\r\n", box}));
  EXPECT_EQ(repeatCount, 1);
  EXPECT_EQ(state.IdleTicks, 0);
  EXPECT_EQ(state.RepeatArmed, -1);

  events.clear();
  Match(u"Off0", 24);  // not-match line: still disarms
  EXPECT_EQ(events, (std::vector<Text>{u"not match 'Off0'\r\n", box}));
  EXPECT_EQ(state.RepeatArmed, 0);
}

TEST_F(MatcherTest, FailureThatIsNoStdExceptionIsNotSwallowed) {
  Table({{u"Up", kUpBits}});
  state.CurrentCode = kUpBits;
  state.ReportCounter = 23;
  EXPECT_THROW(MatchCode(
                   state, repeatCount, [](const Text&, const ButtonEvent*) { throw 42; }, codec, Show()),
               int);
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace irdesk
