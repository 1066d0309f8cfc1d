#include "app/program_state.h"

namespace irdesk {

ProgramState& Program() {
  static ProgramState state;
  return state;
}

void ResetProgramState() { Program() = ProgramState{}; }

RecognitionState& Recognition() { return Program().recognition; }

}  // namespace irdesk
