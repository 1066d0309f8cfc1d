// What the matcher hands on with a line beyond its text: the button it stands for, as data (the
// entry of the code table, its name and code, the count), and nothing for other lines.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/common/utf8.h"
#include "recognition/matcher.h"

namespace irdesk {
namespace {

TEST(ButtonEvent, EachButtonAndRepeatLineComesWithTheEntryThatMatched) {
  Cp1252Codec codec;
  RecognitionState state;
  // The same name under two entries: the entry that matched is the one told.
  state.CodeTable = {{u"Up", u"0110"}, {u"Down", u"0111"}, {u"Up", u"0011"}};
  state.CodeMax = 2;
  IndexCodeTable(state);
  int16_t repeatCount = 0;
  // The line, and what its button says as it is raised: entry, name, code, count; or "none".
  std::vector<std::pair<Text, std::string>> seen;
  std::vector<Text> failures;
  bool fail = false;
  auto match = [&](const Text& code, int16_t counter) {
    state.CurrentCode = code;
    state.ReportCounter = counter;
    MatchCode(
        state, repeatCount,
        [&](const Text& line, const ButtonEvent* button) {
          seen.emplace_back(line, button == nullptr
                                      ? std::string("none")
                                      : std::to_string(button->entry) + " " + Utf8FromText(button->Name()) + " " +
                                            Utf8FromText(button->Bits()) + " " + std::to_string(button->count));
          if (fail) throw std::runtime_error("the handler failed");
        },
        codec, [&](const Text& description) { failures.push_back(description); });
  };
  EXPECT_EQ(state.LastEntry, -1);
  match(u"0011", 23);
  EXPECT_EQ(state.LastEntry, 2);
  match(u"1", 1);
  match(u"1", 2);
  state.ShowNotMatchingFlag = -1;
  match(u"0101", 23);  // a not-match line: no button
  match(u"0111", 23);
  fail = true;
  match(u"1", 1);  // a failing raise is told all the same
  const std::vector<std::pair<Text, std::string>> expected = {
      {u"Up:0\r\n", "2 Up 0011 0"},      {u"Up:1\r\n", "2 Up 0011 1"},     {u"Up:2\r\n", "2 Up 0011 2"},
      {u"not match '0101'\r\n", "none"}, {u"Down:0\r\n", "1 Down 0111 0"}, {u"Down:1\r\n", "1 Down 0111 1"}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(failures, std::vector<Text>{u"the handler failed"});
}

TEST(ButtonEvent, ARepeatAfterAReloadShortenedTheTableStandsForNoButton) {
  Cp1252Codec codec;
  RecognitionState state;
  state.CodeTable = {{u"Up", u"0110"}, {u"Down", u"0111"}};
  IndexCodeTable(state);
  int16_t repeatCount = 0;
  std::vector<bool> withButton;
  auto match = [&](const Text& code, int16_t counter) {
    state.CurrentCode = code;
    state.ReportCounter = counter;
    MatchCode(
        state, repeatCount, [&](const Text&, const ButtonEvent* button) { withButton.push_back(button != nullptr); },
        codec, [](const Text&) {});
  };
  match(u"0111", 23);
  state.CodeTable = {{u"Up", u"0110"}};  // what a reload with Max=0 leaves
  IndexCodeTable(state);
  match(u"1", 1);
  EXPECT_EQ(withButton, (std::vector<bool>{true, false})) << "the line still goes out, for no entry";
}

}  // namespace
}  // namespace irdesk
