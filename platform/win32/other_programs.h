// The Windows other programs: their windows found and posted to (FindWindowA, PostMessageA), one
// brought to the front, real input (SendInput), programs started (CreateProcessA) and documents
// opened (ShellExecuteW), and the power-off command line.
#pragma once

#include "platform/win32/windows_api.h"

#include <map>
#include <string>
#include <vector>

#include "platform/other_programs.h"
#include "platform/win32/program_window.h"

namespace irdesk::win32 {

class Win32OtherPrograms final : public OtherPrograms {
 public:
  // A document opens with the main window (of window) as the owner of what the shell shows.
  explicit Win32OtherPrograms(const Win32ProgramWindow& window) : window_(window) {}
  ~Win32OtherPrograms() override;
  Win32OtherPrograms(const Win32OtherPrograms&) = delete;
  Win32OtherPrograms& operator=(const Win32OtherPrograms&) = delete;

  Handle FindWindowA(const char* windowName) override;
  Handle FindWindowAsKnown(const char* windowName) override { return FindWindowA(windowName); }
  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool StartProcess(const char* commandLine, int32_t showState, std::string* failure = nullptr) override;
  bool OpenDocument(const Text& path) override;
  std::string ShutdownCommandLine() override { return kWindowsShutdownCommandLine; }
  bool BringWindowToFront(Handle window) override;
  // GetForegroundWindow, its GetWindowTextW and its process's image name.
  ForegroundWindowInfo ForegroundWindow() override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool CanClickAtWindow(Handle) override { return true; }
  ProgramId StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                         std::string* failure = nullptr) override;
  bool ProgramRunning(ProgramId id) override;
  // CreateProcess takes any text as a command line; whether it names a program shows when it starts.
  std::string CommandLineProblem(const std::string&) override { return {}; }
  std::vector<Text> TakeDesktopNotes() override { return {}; }

 private:
  // Forgets the programs that have ended, closing their handles.
  void ForgetEnded();

  const Win32ProgramWindow& window_;
  // The process handle of every started program not yet seen ended: kept to ask whether it runs.
  std::map<ProgramId, HANDLE> started_;
  ProgramId nextId_ = 1;
};

// This process's environment block with the variables of environment set (a variable of the same
// name, letter case aside, replaced), sorted by name as CreateProcess asks, NUL-ended entries and
// a final NUL.
std::string EnvironmentBlockWith(const ProgramEnvironment& environment);

}  // namespace irdesk::win32
