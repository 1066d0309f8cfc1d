// The symbol decoder: the symbol of every kind of payload byte, the reset symbol, the report
// counter, when the matcher is called, and the payload count against the end of the buffer.
#include "recognition/symbol_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace irdesk {
namespace {

constexpr size_t kReadBufferSize = 191;

TEST(SymbolOf, LeadingDigitLessOne) {
  struct Row {
    uint8_t payloadByte;
    char16_t symbol;
  };
  const Row rows[] = {{1, u'0'},  {2, u'1'},   {3, u'2'},   {9, u'8'},   {10, u'0'},  {19, u'0'}, {20, u'1'},
                      {25, u'1'}, {29, u'1'},  {30, u'2'},  {39, u'2'},  {45, u'3'},  {89, u'7'}, {90, u'8'},
                      {99, u'8'}, {100, u'0'}, {150, u'0'}, {199, u'0'}, {200, u'1'}, {255, u'1'}};
  for (const Row& row : rows) EXPECT_EQ(SymbolOf(row.payloadByte), row.symbol) << int{row.payloadByte};
}

// One report through the step, in a heap buffer of exactly the receiver's size so that a read
// past its end is caught by the address sanitizer.
struct Outcome {
  std::u16string code;
  int16_t counter = 0;
  std::vector<int16_t> matchCalls;  // ReportCounter as each matchCode call saw it
  uint32_t resetCount = 0;
};

Outcome Process(std::u16string code, int16_t counter, const std::vector<uint8_t>& head,
                const std::vector<std::pair<size_t, uint8_t>>& beyond = {}) {
  std::vector<uint8_t> buffer(kReadBufferSize, 0);
  std::copy(head.begin(), head.end(), buffer.begin());
  for (auto [index, value] : beyond) buffer[index] = value;
  RecognitionState state;
  state.CurrentCode = std::move(code);
  state.ReportCounter = counter;
  Outcome outcome;
  ProcessCodeReport(buffer.data(), buffer.size(), state, [&] { outcome.matchCalls.push_back(state.ReportCounter); });
  outcome.code = state.CurrentCode;
  outcome.counter = state.ReportCounter;
  outcome.resetCount = state.ResetCount;
  return outcome;
}

std::vector<uint8_t> Report(uint8_t count, std::vector<uint8_t> payload) {
  std::vector<uint8_t> bytes(2 + payload.size(), 0);
  bytes[1] = count;
  std::copy(payload.begin(), payload.end(), bytes.begin() + 2);
  return bytes;
}

TEST(ProcessCodeReport, PayloadResetCounterAndMatchCall) {
  struct Row {
    const char* what;
    std::u16string code;
    int16_t counter;
    std::vector<uint8_t> report;
    std::u16string expectCode;
    int16_t expectCounter;
    bool matched;
  };
  const Row rows[] = {
      {"three symbols", u"", 0, Report(3, {1, 2, 2}), u"011", 1, true},
      {"reset only", u"", 0, Report(1, {0}), u"", 1, false},
      {"reset in mid report", u"0101", 9, Report(3, {1, 0, 2}), u"1", 1, true},
      {"reset last in report", u"0101", 9, Report(3, {2, 3, 0}), u"", 1, false},
      {"count 0 with a name still counts and matches", u"Up", 40, Report(0, {}), u"Up", 41, true},
      {"count 0 with nothing collected", u"", 7, Report(0, {}), u"", 8, false},
      {"symbol after a match", u"Up", 23, Report(1, {1}), u"Up0", 24, true},
      {"two- and three-digit bytes", u"", 4, Report(5, {10, 25, 99, 100, 255}), u"01801", 5, true},
      {"bytes behind the count are not read", u"", 4, Report(2, {2, 3, 4, 5}), u"12", 5, true},
      {"counter stops at its highest value", u"Up", 32767, Report(0, {}), u"Up", 32767, true},
      {"counter reaches its highest value", u"Up", 32766, Report(0, {}), u"Up", 32767, true},
      // The current code stops growing at kMaxCurrentCode characters, until the next reset symbol.
      {"a code reaches its bound", std::u16string(1023, u'0'), 40, Report(2, {2, 3}), std::u16string(1023, u'0') + u"1",
       41, true},
      {"symbols beyond the bound are dropped", std::u16string(1024, u'0'), 40, Report(1, {2}),
       std::u16string(1024, u'0'), 41, true},
      {"a name and its symbols at the bound", u"Up" + std::u16string(1022, u'0'), 40, Report(1, {2}),
       u"Up" + std::u16string(1022, u'0'), 41, true},
      {"a reset symbol after the bound starts a new code", std::u16string(1024, u'0'), 40, Report(3, {2, 0, 3}), u"2",
       1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Outcome outcome = Process(row.code, row.counter, row.report);
    EXPECT_EQ(outcome.code, row.expectCode);
    EXPECT_EQ(outcome.counter, row.expectCounter);
    // The matcher sees the counter already advanced for this report, and is called at most once.
    EXPECT_EQ(outcome.matchCalls, row.matched ? std::vector<int16_t>{row.expectCounter} : std::vector<int16_t>{});
  }
}

// Every reset symbol counts, those in a row too: the learning capture tells presses apart by it.
TEST(ProcessCodeReport, EveryResetSymbolCounts) {
  const struct {
    std::vector<uint8_t> report;
    uint32_t resets;
    std::u16string code;
  } rows[] = {
      {Report(4, {1, 0, 0, 2}), 2, u"1"},
      {Report(5, {0, 0, 0, 0, 0}), 5, u""},
      {Report(6, {3, 0, 1, 1, 0, 4}), 2, u"3"},
      {Report(3, {1, 2, 3}), 0, u"012"},
      // Runs of eight zeros and more, which the step passes a word at a time, then a symbol.
      {Report(10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 3}), 9, u"2"},
      {Report(19, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}), 17, u"3"},
      {Report(12, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 2}), 10, u"1"},
      // A count beyond the payload: the cleared bytes after it are zeros too.
      {Report(100, {1, 2}), 98, u""},
  };
  for (const auto& row : rows) {
    const Outcome outcome = Process(u"", 5, row.report);
    EXPECT_EQ(outcome.resetCount, row.resets);
    EXPECT_EQ(outcome.code, row.code);
  }
}

TEST(ProcessCodeReport, CountAgainstTheEndOfTheReportAndOfTheBuffer) {
  const std::vector<uint8_t> fullReport = [] {
    std::vector<uint8_t> bytes(64, 1);  // every payload byte 1..63 gives "0"
    bytes[0] = 0x00;
    return bytes;
  }();
  auto withCount = [&](uint8_t count) {
    std::vector<uint8_t> bytes = fullReport;
    bytes[1] = count;
    return bytes;
  };

  // 62 takes bytes 2..63, the last of the report; a non-zero byte 64 must not be taken.
  Outcome last = Process(u"", 0, withCount(62), {{64, 2}});
  EXPECT_EQ(last.code, std::u16string(62, u'0'));
  EXPECT_EQ(last.matchCalls.size(), 1u);

  // 63..189 reach bytes from 64 on, which no read writes and which are 0: reset symbols.
  for (uint8_t count : {63, 100, 189}) {
    SCOPED_TRACE(count);
    Outcome beyond = Process(u"0101", 30, withCount(count));
    EXPECT_EQ(beyond.code, u"");
    EXPECT_EQ(beyond.counter, 1);
    EXPECT_TRUE(beyond.matchCalls.empty());
  }

  // Above 189 the step takes the bytes up to the buffer's last one (190) and no further.
  std::vector<std::pair<size_t, uint8_t>> tail;
  for (size_t i = 64; i < kReadBufferSize; ++i) tail.push_back({i, 2});
  for (uint8_t count : {189, 190, 255}) {
    SCOPED_TRACE(count);
    Outcome cut = Process(u"", 5, withCount(count), tail);
    EXPECT_EQ(cut.code, std::u16string(62, u'0') + std::u16string(127, u'1'));
    EXPECT_EQ(cut.counter, 6);
  }
}

TEST(ProcessCodeReport, BufferWithoutACountOnlyCounts) {
  const uint8_t oneByte[1] = {0x00};
  RecognitionState state;
  state.CurrentCode = u"Up";
  int calls = 0;
  ProcessCodeReport(oneByte, sizeof oneByte, state, [&] { ++calls; });
  EXPECT_EQ(state.CurrentCode, u"Up");
  EXPECT_EQ(state.ReportCounter, 1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace irdesk
