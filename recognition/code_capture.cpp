#include "recognition/code_capture.h"

#include "recognition/recognition_state.h"

namespace irdesk {
namespace {
constexpr int16_t kCompleteCodeReport = 23;  // the report from which the matcher searches
}

void CodeCapture::Start(RecognitionState& state, CapturedCode captured) {
  phase_ = Phase::kCapturing;
  swallowed_ = state.ResetCount;
  captured_ = std::move(captured);
  state.RepeatArmed = 0;
}

void CodeCapture::Stop(const RecognitionState& state) {
  if (phase_ != Phase::kCapturing) return;
  phase_ = Phase::kDraining;
  swallowed_ = state.ResetCount;
  captured_ = nullptr;
}

bool CodeCapture::Take(RecognitionState& state) {
  if (phase_ == Phase::kOff) return false;
  if (phase_ == Phase::kDraining) {
    if (state.ResetCount == swallowed_) return true;
    phase_ = Phase::kOff;
    return false;
  }
  if (state.ResetCount == swallowed_ || state.ReportCounter < kCompleteCodeReport) return true;
  swallowed_ = state.ResetCount;  // one capture per press
  state.RepeatArmed = 0;
  // A copy of both: the receiver may stop the capture, or start another, while it runs.
  const CapturedCode captured = captured_;
  const Text bits = state.CurrentCode;
  if (captured) captured(bits);
  return true;
}

}  // namespace irdesk
