// The recognition state: the code table and everything the decoder, the matcher and the tick step
// share. It belongs to the process and outlives receivers; only RepeatCount lives in each receiver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/os.h"
#include "recognition/code_index.h"

namespace irdesk {

struct CodeEntry {
  Text Name;
  Text Bits;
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
  // Bits -> lowest index with those Bits, so that a lookup costs the same for any table size.
  // Built from CodeTable by LoadCodeTable or IndexCodeTable (recognition/matcher.h).
  CodeIndex IndexByBits;
};

// The program's one state, created empty at first use. Tests reset it with
// Recognition() = RecognitionState{}.
RecognitionState& Recognition();

}  // namespace irdesk
