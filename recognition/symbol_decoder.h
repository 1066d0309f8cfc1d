// The per-report step of the code loop: payload bytes become one-character symbols appended to
// CurrentCode; a byte 0 is the reset symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recognition/recognition_state.h"

namespace irdesk {

// The most characters that CurrentCode holds: its symbols, or after a match the button's name
// and the symbols after it. No entry's Bits is this long (a settings value has at most 254
// characters), so the bound changes no match; it keeps a code without a reset symbol from growing,
// and every not-match line with it, at every report.
inline constexpr size_t kMaxCurrentCode = 1024;

// The symbol of a non-zero payload byte: its leading decimal digit less one ('0'..'8'). Byte 0 is
// the reset symbol and has none; SymbolOf(0) gives '/' (the digit "0" less one) and is not used.
char16_t SymbolOf(uint8_t payloadByte);

// The index of the last payload byte of the report in buffer (bufferSize bytes, at least 2):
// count + 1 for the count in byte 1, cut at the buffer's last byte. Below 2 when the count is 0.
size_t LastPayloadIndex(const uint8_t* buffer, size_t bufferSize);

// Processes one input report held in buffer (bufferSize bytes, the receiver's whole ReadBuffer):
// byte 1 is the payload count, the payload starts at byte 2. For each payload byte, a non-zero
// byte appends its symbol to CurrentCode (dropped while CurrentCode holds kMaxCurrentCode
// characters, until the next reset symbol) and a zero byte empties CurrentCode, sets ReportCounter
// to 0 and counts one more in ResetCount; then ReportCounter grows by one, and matchCode is called once when
// CurrentCode is not empty.
//
// Never reads past bufferSize: a count that reaches beyond the buffer takes the bytes up to its
// last one (LastPayloadIndex, which the receiver's terminal loop uses too), so the 191-byte ReadBuffer is
// read to byte 190 at most. A buffer shorter than 2 bytes holds no count and processes no payload.
// ReportCounter stops at 32767 (every value from 23 on acts the same for the matcher) rather
// than overflowing. Never fails; what matchCode throws passes through.
void ProcessCodeReport(const uint8_t* buffer, size_t bufferSize, RecognitionState& state,
                       const std::function<void()>& matchCode);

}  // namespace irdesk
