// ProgramInstance over Linux (platform/program_instance.h): the arguments as the kernel keeps
// them, and the per-user instance lock (user_folder.h) as the claim of the one running copy.
#pragma once

#include "platform/linux/user_folder.h"
#include "platform/program_instance.h"

namespace irdesk::linux_backend {

class LinuxProgramInstance final : public ProgramInstance {
 public:
  // The arguments as the kernel keeps them, read as UTF-8 (what terminals and desktops give).
  std::vector<Text> ProgramArguments() override;
  bool AnotherInstanceRunning() override;
  // On standard output, UTF-8, with LF line ends; the title is not shown.
  void ShowText(const Text& text, const Text& title) override;

 private:
  InstanceLock instanceLock_;
};

}  // namespace irdesk::linux_backend
