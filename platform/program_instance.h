// The program itself: the arguments it was started with, whether another copy of it runs, and
// what it tells the user who started it from a command line.
#pragma once

#include <optional>
#include <vector>

#include "platform/types.h"

namespace irdesk {

// What the copy of the program that runs already answered when asked to show its window.
struct RunningCopy {
  bool shown = false;  // it has a window, and brought it to the front
  Text where;          // for the user: "process 1234", with its display on Linux
};

class ProgramInstance {
 public:
  virtual ~ProgramInstance() = default;

  // The arguments the program was started with, after the program's name.
  virtual std::vector<Text> ProgramArguments() = 0;
  // True when another copy of the program is already running; the first caller keeps the claim
  // until it ends, and answers ShowRunningCopy from the copies started after it.
  virtual bool AnotherInstanceRunning() = 0;
  // Asks the copy that runs already (AnotherInstanceRunning was true) to show its window at the
  // front, restored when minimised. Its answer, or nullopt when it gave none within a moment.
  virtual std::optional<RunningCopy> ShowRunningCopy() = 0;
  // Shows text (lines ended by CR LF) to whoever started the program from a command line: on its
  // standard output on Linux. On Windows, where a program with a window has no console, on the
  // standard output its starter gave it (a pipe or a file), else in the console of the command
  // shell that started it, else in a message box titled title. Returns when it has been shown (the
  // box closed).
  virtual void ShowText(const Text& text, const Text& title) = 0;
};

}  // namespace irdesk
