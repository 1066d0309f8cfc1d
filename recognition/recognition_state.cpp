/*
 * Hands out one function-local static by reference, so callers share every change.
 */
#include "recognition/recognition_state.h"

namespace irdesk {

RecognitionState& Recognition() {
  static RecognitionState state;
  return state;
}

}  // namespace irdesk
