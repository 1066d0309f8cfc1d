// ProgramInstance over Linux (platform/program_instance.h): the arguments as the kernel keeps
// them, and the per-user instance lock (user_folder.h) as the claim of the one running copy.
#pragma once

#include <functional>
#include <string>

#include "platform/linux/event_loop.h"
#include "platform/linux/user_folder.h"
#include "platform/program_instance.h"

namespace irdesk::linux_backend {

// What the copy that runs does for a later start: shows its window (false without one), and
// names its display ("" headless).
struct WindowForLaterStarts {
  std::function<bool()> showAtFront;
  std::function<std::string()> displayName;
};

class LinuxProgramInstance final : public ProgramInstance {
 public:
  // Answers later starts from the loop, once this copy holds the claim.
  LinuxProgramInstance(EventLoop& loop, WindowForLaterStarts window);
  // The arguments as the kernel keeps them, read as UTF-8 (what terminals and desktops give).
  std::vector<Text> ProgramArguments() override;
  bool AnotherInstanceRunning() override;
  // Over the instance lock's socket: the answer "shown PID DISPLAY" or "hidden PID DISPLAY".
  std::optional<RunningCopy> ShowRunningCopy() override;
  // On standard output, UTF-8, with LF line ends; the title is not shown.
  void ShowText(const Text& text, const Text& title) override;

 private:
  InstanceLock instanceLock_;
  WindowForLaterStarts window_;
};

}  // namespace irdesk::linux_backend
