// The Windows program instance: the arguments of the command line (CommandLineToArgvW) and the
// single-instance claim, a named mutex of the session held until the backend ends.
#pragma once

#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/program_instance.h"

namespace irdesk::win32 {

class Win32ProgramInstance final : public ProgramInstance {
 public:
  Win32ProgramInstance() = default;
  ~Win32ProgramInstance() override;
  Win32ProgramInstance(const Win32ProgramInstance&) = delete;
  Win32ProgramInstance& operator=(const Win32ProgramInstance&) = delete;

  std::vector<Text> ProgramArguments() override;
  bool AnotherInstanceRunning() override;
  std::optional<RunningCopy> ShowRunningCopy() override;
  void ShowText(const Text& text, const Text& title) override;

 private:
  HANDLE instanceMutex_ = nullptr;  // the claim, once this program has it
};

}  // namespace irdesk::win32
