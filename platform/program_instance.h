// The program itself: the arguments it was started with, and whether another copy of it runs.
#pragma once

#include <vector>

#include "platform/types.h"

namespace irdesk {

class ProgramInstance {
 public:
  virtual ~ProgramInstance() = default;

  // The arguments the program was started with, after the program's name.
  virtual std::vector<Text> ProgramArguments() = 0;
  // True when another copy of the program is already running; the first caller keeps the claim
  // until it ends.
  virtual bool AnotherInstanceRunning() = 0;
};

}  // namespace irdesk
