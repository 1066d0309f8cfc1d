// The capture of codes for learning a button. While it runs, the code loop hands it every call
// that would go to the matcher, so that no button acts and no line is raised; it hands on the
// code the matcher would search for: the symbols since a reset symbol, once ReportCounter has
// reached 23, once per press.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os.h"

namespace irdesk {

struct RecognitionState;

// Receives a captured code. It may stop the capture.
using CapturedCode = std::function<void(const Text& bits)>;

class CodeCapture {
 public:
  // Captures from now on: the first complete code of every press that begins after this call goes
  // to captured. The rest of a code being received now is swallowed, not captured, since its start
  // was not seen. Disarms repeats, so that a held button does not repeat while learning.
  void Start(RecognitionState& state, CapturedCode captured);
  // Ends the capture. The rest of the code being received now is still swallowed, so that a press
  // that outlasts learning cannot act; the next code goes to the matcher again.
  void Stop(const RecognitionState& state);
  bool Capturing() const { return phase_ == Phase::kCapturing; }

  // Takes one call of the matcher. False when the capture is over: the matcher runs. True when
  // the call is taken; captured has run when the call completed a code of a new press.
  bool Take(RecognitionState& state);

 private:
  enum class Phase { kOff, kCapturing, kDraining };
  Phase phase_ = Phase::kOff;
  uint32_t swallowed_ = 0;  // ResetCount of the code that is not captured (again)
  CapturedCode captured_;
};

}  // namespace irdesk
