#include "recognition/symbol_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace irdesk {

namespace {

// SymbolOf for every byte, made once: the decoder looks up a symbol for every payload byte.
struct SymbolTable {
  char16_t symbol[256];
  constexpr SymbolTable() : symbol() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned leading = b;
      while (leading >= 10) leading /= 10;
      symbol[b] = static_cast<char16_t>(u'0' + leading - 1);
    }
  }
};
constexpr SymbolTable kSymbols;

}  // namespace

char16_t SymbolOf(uint8_t payloadByte) { return kSymbols.symbol[payloadByte]; }

size_t LastPayloadIndex(const uint8_t* buffer, size_t bufferSize) {
  return std::min<size_t>(size_t{buffer[1]} + 1, bufferSize - 1);
}

void ProcessCodeReport(const uint8_t* buffer, size_t bufferSize, RecognitionState& state,
                       const std::function<void()>& matchCode) {
  if (bufferSize >= 2) {
    // The payload as runs of symbols between zero bytes: each run is appended at once (as far as
    // the bound leaves room), and each zero byte resets.
    const size_t end = LastPayloadIndex(buffer, bufferSize) + 1;
    size_t i = 2;
    while (i < end) {
      const void* zero = std::memchr(buffer + i, 0, end - i);
      const size_t runEnd = zero == nullptr ? end : static_cast<size_t>(static_cast<const uint8_t*>(zero) - buffer);
      const size_t held = state.CurrentCode.size();
      const size_t taken = std::min(runEnd - i, held < kMaxCurrentCode ? kMaxCurrentCode - held : 0);
      if (taken > 0) {
        state.CurrentCode.resize(held + taken);
        for (size_t k = 0; k < taken; ++k) state.CurrentCode[held + k] = kSymbols.symbol[buffer[i + k]];
      }
      i = runEnd;
      const size_t zeros = i;
      // A run of zeros (a count beyond the payload reads the cleared rest of the buffer) is
      // passed a word at a time.
      for (uint64_t word = 0; i + sizeof word <= end; i += sizeof word) {
        std::memcpy(&word, buffer + i, sizeof word);
        if (word != 0) break;
      }
      while (i < end && buffer[i] == 0) ++i;
      if (i > zeros) {
        state.CurrentCode.clear();
        state.ReportCounter = 0;
        state.ResetCount += static_cast<uint32_t>(i - zeros);
      }
    }
  }
  if (state.ReportCounter < std::numeric_limits<int16_t>::max()) ++state.ReportCounter;
  if (!state.CurrentCode.empty()) matchCode();
}

}  // namespace irdesk
