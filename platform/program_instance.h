// The program itself: the arguments it was started with, whether another copy of it runs, and
// what it tells the user who started it from a command line.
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
  // Shows text (lines ended by CR LF) to whoever started the program from a command line: on its
  // standard output on Linux. On Windows, where a program with a window has no console, on the
  // standard output its starter gave it (a pipe or a file), else in the console of the command
  // shell that started it, else in a message box titled title. Returns when it has been shown (the
  // box closed).
  virtual void ShowText(const Text& text, const Text& title) = 0;
};

}  // namespace irdesk
