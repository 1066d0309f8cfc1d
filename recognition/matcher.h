// The code table and the matcher: LoadCodeTable fills the table from Settings.ini, MatchCode turns
// the current code into button, repeat and not-match lines, TickStep expires the repeat window.
#pragma once

#include <cstdint>
#include <functional>

#include "recognition/recognition_state.h"

namespace irdesk {

// Delivers one receiver message (ReadMess). A failure of the handler comes back as an exception
// derived from std::exception, whose what() is its description.
using RaiseMessage = std::function<void(const Text& mess)>;

// Reads the entries "0" to state.CodeMax of section "Codes" from the settings file.
void LoadCodeTable(RecognitionState& state);

// One call of the matcher for the receiver whose RepeatCount is repeatCount. A failing step shows
// the failure's description in the message box titled with the application title and goes on.
void MatchCode(RecognitionState& state, int16_t& repeatCount, const RaiseMessage& raise);

// One 100 ms tick.
void TickStep(RecognitionState& state);

}  // namespace irdesk
