// The recognition state: the code table and everything the decoder, the matcher and the tick step
// share. It belongs to the process and outlives receivers; only RepeatCount lives in each receiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"
#include "recognition/code_capture.h"
#include "recognition/code_index.h"

namespace irdesk {

struct CodeEntry {
  Text Name;
  Text Bits;
};

// The button or repeat line that MatchCode is raising, for handlers that need more than its text:
// the entry of CodeTable it stands for and its count. entry is -1 at every other time.
struct RaisedButton {
  int16_t entry = -1;
  int16_t count = 0;
};

struct RecognitionState {
  std::vector<CodeEntry> CodeTable;  // CodeMax + 1 entries once loaded
  int16_t CodeMax = 0;
  int16_t ShowNotMatchingFlag = 0;
  Text CurrentCode;
  Text LastButton;
  int16_t RepeatArmed = 0;  // -1 true, 0 false
  int16_t ReportCounter = 0;
  int32_t IdleTicks = 0;
  // The entry of CodeTable that the last match found (the one LastButton names), -1 before any.
  int16_t LastEntry = -1;
  RaisedButton Raising;
  // Bits -> lowest index with those Bits, so that a lookup costs the same for any table size.
  // Built from CodeTable by LoadCodeTable or IndexCodeTable (recognition/matcher.h).
  CodeIndex IndexByBits;
  // Reset symbols seen (wrapping): two codes with the same count are one code.
  uint32_t ResetCount = 0;
  // Learning a button: while it runs, the matcher's calls go to it.
  CodeCapture Capture;
};

// The program's recognition state (app/program_state.h holds it with the rest of the program's
// state).
RecognitionState& Recognition();

}  // namespace irdesk
