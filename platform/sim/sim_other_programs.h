// The other-programs fake: other programs' top-level windows and the messages posted to them, the
// front window and real input, and the processes, programs and documents the program starts.
//
// FindWindowA also finds the program's own main window by its caption, and a message posted to it
// reaches its procedure as window input: so this fake works with the program-window fake.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/other_programs.h"
#include "platform/sim/sim_program_window.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

struct Posted {
  Handle window = 0;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
};

struct StartedProcess {
  std::string commandLine;
  int32_t showState = 0;
};

// Real input as sent, with the window that had the keyboard focus then.
struct KeyInputSent {
  Handle focus = 0;
  std::vector<KeyInput> keys;
};

struct ClickInputSent {
  Handle window = 0;  // 0: where the pointer was
  int32_t clicks = 0;
  Handle focus = 0;
};

struct StartedProgram {
  std::string commandLine;
  ProgramEnvironment environment;
  ProgramId id = 0;  // 0: it could not be started
};

class SimOtherPrograms : public OtherPrograms, public SimFake {
 public:
  SimOtherPrograms(SimWorld& world, SimProgramWindow& window) : SimFake(world), window_(window) {}

  // ===== Test API ===============================================================================

  // --- Other programs' windows ---
  // A top-level window of another program; returns its handle. title and program are in the
  // ANSI code page (Windows-1252); program is its file name ("vlc.exe"), empty for unknown.
  Handle AddTopLevelWindow(const std::string& title);
  Handle AddTopLevelWindow(const std::string& title, const std::string& program);
  void RemoveTopLevelWindow(Handle window);
  std::vector<Posted> posted;  // every PostMessageA (cleared by the world's ClearCalls)

  // --- Real input and the front window ---
  // BringWindowToFront gives an existing window the focus unless refuseFront; every real input
  // sent is recorded with the focus it found. ForegroundWindow reports focusWindow: window 0 when
  // it is 0 or no window; for a window of AddTopLevelWindow its title and program; for the main
  // window its caption and ownProgram; for any other window no title and no program. So a test
  // puts a window in front with "focusWindow = AddTopLevelWindow(title, program)".
  Handle focusWindow = 0;
  std::string ownProgram = "irdesk.exe";  // the program of the main window (ANSI)
  bool refuseFront = false;
  bool sendInputResult = true;
  std::vector<Handle> unclickableWindows;  // CanClickAtWindow is false for these
  std::vector<KeyInputSent> keyInputs;
  std::vector<ClickInputSent> clickInputs;

  // --- Started processes, programs and documents ---
  std::vector<StartedProcess> startedProcesses;  // cleared by the world's ClearCalls
  bool startProcessResult = true;
  std::vector<StartedProgram> startedPrograms;
  bool startProgramResult = true;
  std::string startProgramFailure = "The system cannot find the file specified.";  // the reason when it fails
  // A started program runs until it is ended here.
  void EndProgram(ProgramId id) { running_.erase(id); }
  void EndAllPrograms() { running_.clear(); }
  size_t ProgramsRunning() const { return running_.size(); }
  // CommandLineProblem's answer; unset: none, as on Windows.
  std::function<std::string(const std::string&)> commandLineProblem;
  // --- What the desktop allows ---
  // Given (and emptied) by TakeDesktopNotes, which is not recorded: it is asked after every action.
  std::vector<Text> desktopNotes;
  std::vector<Text> openedDocuments;  // every OpenDocument (cleared by the world's ClearCalls)
  bool openDocumentResult = true;

  // ===== OtherPrograms ==========================================================================
  Handle FindWindowA(const char* windowName) override;
  // The same lookup, recorded under its own name.
  Handle FindWindowAsKnown(const char* windowName) override;
  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool StartProcess(const char* commandLine, int32_t showState, std::string* failure = nullptr) override;
  bool OpenDocument(const Text& path) override;
  // The Windows command line, as the sim otherwise behaves like Windows.
  std::string ShutdownCommandLine() override { return kWindowsShutdownCommandLine; }
  bool BringWindowToFront(Handle window) override;
  // Recorded as "ForegroundWindow()" with the window as its result.
  ForegroundWindowInfo ForegroundWindow() override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool CanClickAtWindow(Handle window) override;
  ProgramId StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                         std::string* failure = nullptr) override;
  bool ProgramRunning(ProgramId id) override { return running_.count(id) != 0; }
  std::string CommandLineProblem(const std::string& commandLine) override;
  std::vector<Text> TakeDesktopNotes() override;

 private:
  Handle LookUp(const char* windowName) const;

  struct TopLevel {
    Handle handle = 0;
    std::string title;
    std::string program;
  };

  void ClearRecords() override;

  SimProgramWindow& window_;
  std::vector<TopLevel> topLevels_;
  std::set<ProgramId> running_;
  ProgramId nextProgramId_ = 1;
  Handle nextTopLevel_ = 0x20010;
};

}  // namespace irdesk::sim
