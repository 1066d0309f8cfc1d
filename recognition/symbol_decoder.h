// The per-report step of the code loop: payload bytes become one-character symbols appended to
// CurrentCode; a byte 0 is the reset symbol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "recognition/recognition_state.h"

namespace irdesk {

// The symbol of a non-zero payload byte: the leading decimal digit less one ('0'..'8').
char16_t SymbolOf(uint8_t payloadByte);

// Processes one input report held in buffer (bufferSize bytes, the receiver's whole ReadBuffer):
// byte 1 is the payload count, the payload starts at byte 2. Never reads past bufferSize. Calls
// matchCode once at the end when CurrentCode is not empty.
void ProcessCodeReport(const uint8_t* buffer, size_t bufferSize, RecognitionState& state,
                       const std::function<void()>& matchCode);

}  // namespace irdesk
