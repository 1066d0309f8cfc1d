// The program-instance fake: the arguments the program was started with, and whether another copy
// of it runs, as the test says.
#pragma once

#include <vector>

#include "platform/program_instance.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

class SimProgramInstance : public ProgramInstance, public SimFake {
 public:
  explicit SimProgramInstance(SimWorld& world) : SimFake(world) {}

  std::vector<Text> programArguments;                                           // what ProgramArguments gives
  bool anotherInstance = false;                                                 // what AnotherInstanceRunning gives
  std::optional<RunningCopy> runningCopy = RunningCopy{true, u"process 4711"};  // what ShowRunningCopy gives
  std::vector<Text> shownTexts;                                                 // every ShowText, its text

  std::vector<Text> ProgramArguments() override;
  bool AnotherInstanceRunning() override;
  std::optional<RunningCopy> ShowRunningCopy() override;
  void ShowText(const Text& text, const Text& title) override;
};

}  // namespace irdesk::sim
