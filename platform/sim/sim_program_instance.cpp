/*
 * Answers from the public fields that a test sets, and records each call with its result.
 */
#include "platform/sim/sim_program_instance.h"

#include "platform/common/utf8.h"

namespace irdesk::sim {

std::vector<Text> SimProgramInstance::ProgramArguments() {
  world.Record("ProgramArguments", "", static_cast<int64_t>(programArguments.size()));
  return programArguments;
}

void SimProgramInstance::ShowText(const Text& text, const Text& title) {
  shownTexts.push_back(text);
  // The record holds only the title and the text's length; the text itself is in shownTexts.
  world.Record("ShowText", Utf8FromText(title), static_cast<int64_t>(text.size()));
}

std::optional<RunningCopy> SimProgramInstance::ShowRunningCopy() {
  world.Record("ShowRunningCopy", "", runningCopy.has_value());
  return runningCopy;
}

bool SimProgramInstance::AnotherInstanceRunning() {
  world.Record("AnotherInstanceRunning", "", anotherInstance);
  return anotherInstance;
}

}  // namespace irdesk::sim
