#include "platform/sim/sim_program_instance.h"

namespace irdesk::sim {

std::vector<Text> SimProgramInstance::ProgramArguments() {
  world.Record("ProgramArguments", "", static_cast<int64_t>(programArguments.size()));
  return programArguments;
}

bool SimProgramInstance::AnotherInstanceRunning() {
  world.Record("AnotherInstanceRunning", "", anotherInstance);
  return anotherInstance;
}

}  // namespace irdesk::sim
