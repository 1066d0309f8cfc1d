// The code table and the matcher: LoadCodeTable fills the table from Settings.ini, MatchCode turns
// the current code into button, repeat and not-match lines, TickStep expires the repeat window.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/text_codec.h"
#include "recognition/button_event.h"
#include "recognition/recognition_state.h"

namespace irdesk {

// The value that stands for a missing code-table key.
inline constexpr char16_t kDefaultCodeEntry[] = u"000101110110101100011011110;Up";

// The description shown when RepeatCount is 32767 and an accepted repeat cannot count on.
inline constexpr char16_t kRepeatCountOverflow[] = u"Overflow: the repeat count cannot go beyond 32767.";

// Delivers one receiver message (ReadMess): its line, and for a button or repeat line the button
// (null for every other line). A failure of the handler comes back as an exception derived from
// std::exception, whose what() is its description (ANSI text).
using RaiseMessage = std::function<void(const Text& mess, const ButtonEvent* button)>;
// Shows the description of a failure to the user (the program: a message box titled kAppTitle).
using ShowFailure = std::function<void(const Text& description)>;

// Fills state.CodeTable from the keys "0" to state.CodeMax of section "Codes" of Settings.ini
// (ReadIniKeys: one reading of the file; default kDefaultCodeEntry for a missing key) and builds
// state.IndexByBits. Each value is split at its first ";": Bits before it, Name after it (further
// ";" belong to the Name).
// Values the table cannot use are read so that the table still has CodeMax + 1 entries:
// - CodeMax below 0 becomes 0 and above 32766 becomes 32766 (state.CodeMax is updated), so a
//   broken "Max" still loads the first entry, and every index fits the 16-bit counter;
// - a value without ";" (an empty value included) defines no button: its entry keeps empty Bits
//   and Name and never matches, rather than a forgotten separator silently turning the code into
//   some other button.
// Never fails.
void LoadCodeTable(RecognitionState& state);

// Rebuilds state.IndexByBits from state.CodeTable: each non-empty Bits maps to the lowest index
// that holds it. Empty Bits are left out, since the matcher never looks up an empty code.
void IndexCodeTable(RecognitionState& state);

// One call of the matcher for the receiver whose RepeatCount is repeatCount, after the decoder has
// processed a report that left CurrentCode non-empty: a repeat signal (CurrentCode begins with
// "1") raises a repeat line while repeats are armed and ReportCounter is 1 or 2; from
// ReportCounter 23 on, a code found in state.IndexByBits raises its button line and arms repeats,
// a code not found raises the not-match line (when ShowNotMatchingFlag is not 0) and disarms.
// Raises at most one line. A failing step (RepeatCount at 32767, or a raise that throws a
// std::exception) shows the failure's description with showFailure (what() read with text) and
// goes on with the step after it. Anything else thrown passes through.
void MatchCode(RecognitionState& state, int16_t& repeatCount, const RaiseMessage& raise, TextCodec& text,
               const ShowFailure& showFailure);

// One 100 ms tick: IdleTicks grows (from above 6000 it drops to 100), and more than 3 ticks since
// the last match or accepted repeat disarm repeats.
void TickStep(RecognitionState& state);

}  // namespace irdesk
