/*
 * Turns a report's payload into symbols on the shared state, then calls the matcher at most once,
 * after the whole payload; CurrentCode persists, so a code can span reports.
 */
#include "recognition/symbol_decoder.h"

#include <algorithm>
#include <limits>

namespace irdesk {

char16_t SymbolOf(uint8_t payloadByte) {
  unsigned leading = payloadByte;
  while (leading >= 10) leading /= 10;
  // 253 shrinks to 25, then 2, and yields '1'.
  return static_cast<char16_t>(u'0' + leading - 1);
}

size_t LastPayloadIndex(const uint8_t* buffer, size_t bufferSize) {
  return std::min<size_t>(size_t{buffer[1]} + 1, bufferSize - 1);
}

void ProcessCodeReport(const uint8_t* buffer, size_t bufferSize, RecognitionState& state,
                       const std::function<void()>& matchCode) {
  if (bufferSize >= 2) {
    const size_t last = LastPayloadIndex(buffer, bufferSize);
    for (size_t i = 2; i <= last; ++i) {
      const uint8_t b = buffer[i];
      if (b != 0) {
        if (state.CurrentCode.size() < kMaxCurrentCode) state.CurrentCode += SymbolOf(b);
      } else {
        state.CurrentCode.clear();
        state.ReportCounter = 0;
        ++state.ResetCount;
      }
    }
  }
  // Counting after the loop makes the report that held a reset symbol number 1, not 0.
  if (state.ReportCounter < std::numeric_limits<int16_t>::max()) ++state.ReportCounter;
  if (!state.CurrentCode.empty()) matchCode();
}

}  // namespace irdesk
