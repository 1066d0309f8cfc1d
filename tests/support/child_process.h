// A helper program started by a test (the simulated receiver irsim, for example), with its standard
// output read through a pipe and its standard error passed through to the test's. One
// implementation per system (child_process_linux.cpp, child_process_win32.cpp), picked by CMake.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace irdesk::test_support {

class ChildProcess {
 public:
  // Starts program with args (program is argv[0]; no shell, no quoting needed for blanks).
  // started() tells whether that worked.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  // A child still running is killed (by its own id) and waited for.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const;

  // Waits up to limit for the child to end, taking in its output meanwhile. The exit code, or
  // nothing when it still runs (or never started).
  std::optional<int> Wait(std::chrono::milliseconds limit);

  // Everything the child has written to standard output so far (takes in what is waiting).
  const std::string& Output();
  // Output() cut into lines, without their line ends (a CR before the LF dropped too).
  std::vector<std::string> OutputLines();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace irdesk::test_support
