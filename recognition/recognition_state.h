// The recognition state: the code table and everything the decoder, the matcher and the tick step
// share. It belongs to the process and outlives receivers; only RepeatCount lives in each receiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"
#include "recognition/code_capture.h"
#include "recognition/code_index.h"
#include "recognition/code_table.h"

namespace irdesk {

struct RecognitionState {
  PackedCodeTable CodeTable;  // CodeMax + 1 entries once loaded
  int16_t CodeMax = 0;
  int16_t ShowNotMatchingFlag = 0;
  Text CurrentCode;
  Text LastButton;
  int16_t RepeatArmed = 0;  // -1 true, 0 false
  int16_t ReportCounter = 0;
  int32_t IdleTicks = 0;
  // The entry of CodeTable that the last match found (the one LastButton names), -1 before any.
  int16_t LastEntry = -1;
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
