// What the matcher tells the handler of a line beyond its text: the entry of the code table the
// button or repeat line stands for and its count, only while that line is raised.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/sim/sim_os.h"
#include "recognition/matcher.h"

namespace irdesk {
namespace {

TEST(RaisedButton, TheLineBeingRaisedTellsItsEntryAndCount) {
  sim::SimOs sim;
  ScopedOs use{sim};
  RecognitionState state;
  // The same name under two entries: the entry that matched is the one told.
  state.CodeTable = {{u"Up", u"0110"}, {u"Down", u"0111"}, {u"Up", u"0011"}};
  state.CodeMax = 2;
  IndexCodeTable(state);
  int16_t repeatCount = 0;
  std::vector<RaisedButton> seen;
  bool fail = false;
  auto match = [&](const Text& code, int16_t counter) {
    state.CurrentCode = code;
    state.ReportCounter = counter;
    MatchCode(state, repeatCount, [&](const Text&) {
      seen.push_back(state.Raising);
      if (fail) throw std::runtime_error("the handler failed");
    });
  };
  EXPECT_EQ(state.LastEntry, -1);
  match(u"0011", 23);
  EXPECT_EQ(state.LastEntry, 2);
  match(u"1", 1);
  match(u"1", 2);
  state.ShowNotMatchingFlag = -1;
  match(u"0101", 23);  // a not-match line: no entry
  match(u"0111", 23);
  fail = true;
  match(u"1", 1);  // a failing raise still told, and cleared after
  const std::vector<std::pair<int16_t, int16_t>> expected = {{2, 0}, {2, 1}, {2, 2}, {-1, 0}, {1, 0}, {1, 1}};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].entry, expected[i].first) << i;
    EXPECT_EQ(seen[i].count, expected[i].second) << i;
  }
  EXPECT_EQ(state.Raising.entry, -1) << "nothing is being raised now";
  EXPECT_EQ(sim.messageBoxes.size(), 1u);
}

}  // namespace
}  // namespace irdesk
