#include "recognition/matcher.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini.h"

namespace irdesk {
namespace {

constexpr int16_t kTrue = -1;
constexpr int16_t kFalse = 0;
constexpr int16_t kHighestCodeMax = 32766;
constexpr int16_t kFirstLookupReport = 23;
constexpr int16_t kLastRepeatReport = 2;
constexpr int32_t kIdleTicksBound = 6000;
constexpr int32_t kIdleTicksAfterBound = 100;
constexpr int32_t kRepeatTicks = 3;

// One guarded raise: a failure of the receiver of the line is shown, and the caller goes on.
void RaiseGuarded(const RaiseMessage& raise, const Text& line, const ButtonEvent* button, TextCodec& text,
                  const ShowFailure& showFailure) {
  try {
    raise(line, button);
  } catch (const std::exception& failure) {
    showFailure(text.FromAnsi(failure.what()));
  }
}

// A line of the pieces, made in one allocation: one goes out for every report of a code.
Text LineOf(std::u16string_view head, const Text& middle, std::u16string_view tail) {
  Text line;
  line.reserve(head.size() + middle.size() + tail.size());
  line.append(head).append(middle).append(tail);
  return line;
}

ButtonEvent EventOf(const RecognitionState& state, int16_t entry, int16_t count) {
  return {entry, count, &state.CodeTable};
}

}  // namespace

void LoadCodeTable(RecognitionState& state) {
  state.CodeMax = std::clamp<int16_t>(state.CodeMax, 0, kHighestCodeMax);
  const size_t entries = static_cast<size_t>(state.CodeMax) + 1;
  std::vector<Text> keys;
  keys.reserve(entries);
  for (int i = 0; i <= state.CodeMax; ++i) keys.push_back(DecimalText(i));
  // One reading of the file for the whole table: a read per key would parse the file each time.
  std::vector<Text> values = ReadIniKeys(SettingsFileName(), u"Codes", keys, kDefaultCodeEntry);
  keys = {};
  // The exact sizes first, so that the table takes no more than its characters.
  size_t bitsCharacters = 0;
  size_t nameCharacters = 0;
  for (const Text& value : values) {
    const size_t separator = value.find(u';');
    if (separator == Text::npos) continue;
    bitsCharacters += separator;
    nameCharacters += value.size() - separator - 1;
  }
  PackedCodeTable::Builder table;
  table.Reserve(entries, bitsCharacters, nameCharacters);
  for (const Text& value : values) {
    const std::u16string_view text(value);
    const size_t separator = text.find(u';');
    if (separator == Text::npos) {
      table.Add(u"", u"");  // no button: never matches
    } else {
      table.Add(text.substr(0, separator), text.substr(separator + 1));
    }
  }
  values = {};
  state.CodeTable = table.Done();
  IndexCodeTable(state);
}

void IndexCodeTable(RecognitionState& state) { state.IndexByBits.Build(state.CodeTable); }

void MatchCode(RecognitionState& state, int16_t& repeatCount, const RaiseMessage& raise, TextCodec& text,
               const ShowFailure& showFailure) {
  // 1: a repeat signal.
  if (!state.CurrentCode.empty() && state.CurrentCode.front() == u'1') {
    if (state.ReportCounter > kLastRepeatReport) state.RepeatArmed = kFalse;
    if (state.RepeatArmed == kFalse) return;
    state.IdleTicks = 0;
    if (repeatCount == std::numeric_limits<int16_t>::max()) {
      showFailure(kRepeatCountOverflow);  // the count stays; the line still goes out
    } else {
      ++repeatCount;
    }
    const Text line = state.LastButton + u":" + DecimalText(repeatCount) + u"\r\n";
    // The entry of the last match as the table has it now, while it has it (a reload may have
    // shortened it).
    if (state.LastEntry >= 0 && static_cast<size_t>(state.LastEntry) < state.CodeTable.size()) {
      const ButtonEvent button = EventOf(state, state.LastEntry, repeatCount);
      RaiseGuarded(raise, line, &button, text, showFailure);
    } else {
      RaiseGuarded(raise, line, nullptr, text, showFailure);
    }
    return;
  }

  // 2: too young to be judged.
  if (state.ReportCounter < kFirstLookupReport) return;

  // 3: the lowest index whose Bits equal the code.
  const int16_t found = state.IndexByBits.Find(state.CurrentCode);
  if (found >= 0) {
    // 4: a button.
    state.CurrentCode = state.CodeTable.Name(static_cast<size_t>(found));
    state.IdleTicks = 0;
    repeatCount = 0;
    const ButtonEvent button = EventOf(state, found, 0);
    RaiseGuarded(raise, LineOf(u"", state.CurrentCode, u":0\r\n"), &button, text, showFailure);
    state.LastButton = state.CurrentCode;
    state.LastEntry = found;
    state.RepeatArmed = kTrue;
    return;
  }

  // 5: no button.
  if (state.ShowNotMatchingFlag != 0) {
    RaiseGuarded(raise, LineOf(u"not match '", state.CurrentCode, u"'\r\n"), nullptr, text, showFailure);
  }
  state.RepeatArmed = kFalse;
}

void TickStep(RecognitionState& state) {
  ++state.IdleTicks;
  if (state.IdleTicks > kIdleTicksBound) state.IdleTicks = kIdleTicksAfterBound;
  if (state.IdleTicks > kRepeatTicks && state.RepeatArmed == kTrue) state.RepeatArmed = kFalse;
}

}  // namespace irdesk
