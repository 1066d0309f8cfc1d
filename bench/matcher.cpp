// The cost of recognition per input report: MatchCode on tables of 1, 1000 and 32767 entries, for
// a code that matches the last entry and for one that matches none, and the symbol decoder's
// per-report step. The lookup must not grow with the table: at most 2x from 1 to 32767 entries.
// Nor may a code without a reset symbol make each report dearer than the one before.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "platform/common/cp1252.h"
#include "recognition/matcher.h"
#include "recognition/symbol_decoder.h"

namespace irdesk {
namespace {

constexpr size_t kBitsLength = 27;  // as long as the default entry's

// A table of distinct 27-symbol codes of 0s and 1s beginning with "0", like real remote codes.
RecognitionState TableOf(int entries) {
  std::mt19937 random(12345);
  RecognitionState state;
  std::vector<CodeEntry> table(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    Text bits(kBitsLength, u'0');
    uint32_t value = static_cast<uint32_t>(i) * 2654435761u ^ random();  // distinct via i below
    for (size_t k = 1; k < kBitsLength - 6; ++k) bits[k] = (value >> k) & 1 ? u'1' : u'0';
    for (size_t k = 0; k < 16; ++k) bits[kBitsLength - 1 - k] = (i >> k) & 1 ? u'1' : u'0';
    table[static_cast<size_t>(i)] = {u"Button" + Text(1, static_cast<char16_t>(u'A' + i % 26)), bits};
  }
  state.CodeTable = table;
  state.CodeMax = static_cast<int16_t>(entries - 1);
  IndexCodeTable(state);
  return state;
}

void MatchCodePerReport(benchmark::State& run, bool matchLast) {
  Cp1252Codec codec;
  RecognitionState state = TableOf(static_cast<int>(run.range(0)));
  const Text code = matchLast ? Text(state.CodeTable.Bits(state.CodeTable.size() - 1)) : Text(kBitsLength, u'2');
  int16_t repeatCount = 0;
  int64_t lines = 0;
  const RaiseMessage raise = [&lines](const Text&, const ButtonEvent*) { ++lines; };
  for (auto _ : run) {
    state.CurrentCode = code;
    state.ReportCounter = 23;
    MatchCode(state, repeatCount, raise, codec, [](const Text&) {});
    benchmark::DoNotOptimize(state.CurrentCode.data());
  }
  if (matchLast && lines != static_cast<int64_t>(run.iterations())) run.SkipWithError("the last entry did not match");
  if (!matchLast && lines != 0) run.SkipWithError("a code of 2s matched");
}

void BM_MatchCode_LastEntry(benchmark::State& run) { MatchCodePerReport(run, true); }
void BM_MatchCode_NoEntry(benchmark::State& run) { MatchCodePerReport(run, false); }
BENCHMARK(BM_MatchCode_LastEntry)->Arg(1)->Arg(1000)->Arg(32767);
BENCHMARK(BM_MatchCode_NoEntry)->Arg(1)->Arg(1000)->Arg(32767);

// The decoder on the receiver's 191-byte buffer: arg 0 an empty report, otherwise a report with
// the reset byte and arg - 1 symbols (28: a press of the default code; 62: a full report).
void BM_ProcessCodeReport(benchmark::State& run) {
  const size_t payload = static_cast<size_t>(run.range(0));
  std::array<uint8_t, 191> buffer{};
  buffer[1] = static_cast<uint8_t>(payload);
  for (size_t i = 1; i < payload; ++i) buffer[2 + i] = static_cast<uint8_t>(1 + i % 2);
  RecognitionState state;
  int64_t calls = 0;
  const std::function<void()> matchCode = [&calls] { ++calls; };
  for (auto _ : run) {
    ProcessCodeReport(buffer.data(), buffer.size(), state, matchCode);
    benchmark::DoNotOptimize(state.CurrentCode.data());
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_ProcessCodeReport)->Arg(0)->Arg(28)->Arg(62);

// Full reports with no reset symbol, not-match lines on: one more report (the decoder, the lookup
// and its not-match line) after arg such reports. It must cost the same for every arg, since the
// current code stops growing at kMaxCurrentCode characters; line_chars is the last line's length.
void BM_CodeWithoutReset(benchmark::State& run) {
  Cp1252Codec codec;
  RecognitionState state = TableOf(1);
  state.ShowNotMatchingFlag = 1;
  std::array<uint8_t, 191> buffer{};
  buffer[1] = 62;
  for (size_t i = 2; i < 64; ++i) buffer[i] = 1;
  int16_t repeatCount = 0;
  size_t lineChars = 0;
  const RaiseMessage raise = [&lineChars](const Text& line, const ButtonEvent*) { lineChars = line.size(); };
  const std::function<void()> matchCode = [&] { MatchCode(state, repeatCount, raise, codec, [](const Text&) {}); };
  for (int64_t i = 0; i < run.range(0); ++i) ProcessCodeReport(buffer.data(), buffer.size(), state, matchCode);
  for (auto _ : run) {
    ProcessCodeReport(buffer.data(), buffer.size(), state, matchCode);
    benchmark::DoNotOptimize(state.CurrentCode.data());
  }
  run.counters["line_chars"] = static_cast<double>(lineChars);
}
BENCHMARK(BM_CodeWithoutReset)->Arg(100)->Arg(2000)->Arg(20000);

}  // namespace
}  // namespace irdesk

BENCHMARK_MAIN();
