/*
 * Stands in for the other programs on the desktop: their windows, the messages and input sent to
 * them, and the processes and documents started. Calls from the system code change in-memory state
 * or append to lists a test can read, and nearly all are also logged through world.Record with
 * their arguments and result. Test-set fields such as sendInputResult and refuseFront decide
 * whether a call succeeds. Window lookups join this class's own top-level list with the program's
 * main window from window_, while world decides whether a handle still exists. focusWindow links
 * the input calls: BringWindowToFront sets it, and the key and click records store it.
 */
#include "platform/sim/sim_other_programs.h"

#include <algorithm>

#include "platform/common/cp1252.h"
#include "platform/common/title_case.h"
#include "platform/common/utf8.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;
using detail::Hex;

void SimOtherPrograms::ClearRecords() {
  posted.clear();
  startedProcesses.clear();
  openedDocuments.clear();
}

// ===== Windows and messages ======================================================================

Handle SimOtherPrograms::AddTopLevelWindow(const std::string& title) { return AddTopLevelWindow(title, ""); }

Handle SimOtherPrograms::AddTopLevelWindow(const std::string& title, const std::string& program) {
  // Handles step by 0x10 and removal never winds the counter back, so a removed window's handle is
  // not given out again here. The window goes into both topLevels_, which lookups search, and
  // world, which answers IsWindow.
  Handle handle = nextTopLevel_;
  nextTopLevel_ += 0x10;
  topLevels_.push_back({handle, title, program});
  world.AddWindow(handle);
  return handle;
}

void SimOtherPrograms::RemoveTopLevelWindow(Handle window) {
  const auto gone =
      std::remove_if(topLevels_.begin(), topLevels_.end(), [&](const TopLevel& t) { return t.handle == window; });
  // An unknown handle stops here, so a window that was not added through this class, such as the
  // main window, is not removed from world.
  if (gone == topLevels_.end()) return;
  topLevels_.erase(gone, topLevels_.end());
  world.RemoveWindow(window);
}

Handle SimOtherPrograms::FindWindowA(const char* windowName) {
  const Handle result = LookUp(windowName);
  world.Record("FindWindowA", Args(windowName), result);
  return result;
}

Handle SimOtherPrograms::FindWindowAsKnown(const char* windowName) {
  const Handle result = LookUp(windowName);
  world.Record("FindWindowAsKnown", Args(windowName), result);
  return result;
}

// Shared by both Find calls, which differ only in the name they record. Added windows are tried in
// the order they were added, and a null name takes the first.
Handle SimOtherPrograms::LookUp(const char* windowName) const {
  Handle result = 0;
  const Text name = windowName != nullptr ? Cp1252ToText(windowName) : Text();
  for (const TopLevel& t : topLevels_) {
    if (windowName == nullptr || TitlesMatch(Cp1252ToText(t.title), name)) {
      result = t.handle;
      break;
    }
  }
  // The program's own window is a fallback, considered only when no added window matched and it
  // has not been closed.
  if (result == 0 && window_.MainWindow() != 0 && !window_.WindowClosed()) {
    if (windowName == nullptr || TitlesMatch(window_.caption, name)) result = window_.MainWindow();
  }
  return result;
}

int32_t SimOtherPrograms::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  // Window 0 counts as a valid target. A failed post is still listed in posted and recorded.
  int32_t result = (window == 0 || world.IsWindow(window)) ? 1 : 0;
  posted.push_back({window, message, wParam, lParam});
  world.Record("PostMessageA", Args(window, Hex{message}, wParam, lParam), result);
  if (result != 0 && window == window_.MainWindow()) {
    // Only the main window gets delivery, queued as world input. The lambda holds this, so the
    // object must outlive the queued entry.
    world.PostInput([this, window, message, wParam, lParam] { world.SendToWindow(window, message, wParam, lParam); });
  }
  return result;
}

// ===== Real input and the front window ===========================================================

bool SimOtherPrograms::BringWindowToFront(Handle window) {
  const bool result = !refuseFront && world.IsWindow(window);
  if (result) focusWindow = window;
  world.Record("BringWindowToFront", Args(window), result);
  return result;
}

ForegroundWindowInfo SimOtherPrograms::ForegroundWindow() {
  ForegroundWindowInfo info;
  // A focus window that has since been removed is reported as no window. One that is neither in
  // topLevels_ nor the main window yields its handle without title or program.
  if (focusWindow != 0 && world.IsWindow(focusWindow)) {
    info.window = focusWindow;
    const auto top =
        std::find_if(topLevels_.begin(), topLevels_.end(), [&](const TopLevel& t) { return t.handle == focusWindow; });
    if (top != topLevels_.end()) {
      info.title = Cp1252ToText(top->title);
      info.program = Cp1252ToText(top->program);
    } else if (focusWindow == window_.MainWindow()) {
      info.title = window_.caption;
      info.program = Cp1252ToText(ownProgram);
    }
  }
  world.Record("ForegroundWindow", "", info.window);
  return info;
}

bool SimOtherPrograms::SendKeyInput(const std::vector<KeyInput>& keys) {
  std::string text;
  for (const KeyInput& key : keys) {
    if (!text.empty()) text += ' ';
    text += key.down ? "down " : "up ";
    text += std::to_string(key.virtualKey);
  }
  // A refused send leaves keyInputs alone but is still recorded, as text such as "down 17 up 17".
  if (sendInputResult) keyInputs.push_back({focusWindow, keys});
  world.Record("SendKeyInput", text, sendInputResult);
  return sendInputResult;
}

bool SimOtherPrograms::SendClickInput(Handle window, int32_t clicks) {
  const bool result = sendInputResult && (window == 0 || world.IsWindow(window));
  // Stores the front window as it was at the click; clicking does not move focusWindow.
  if (result) clickInputs.push_back({window, clicks, focusWindow});
  world.Record("SendClickInput", Args(window, clicks), result);
  return result;
}

bool SimOtherPrograms::CanClickAtWindow(Handle window) {
  return std::find(unclickableWindows.begin(), unclickableWindows.end(), window) == unclickableWindows.end();
}

// ===== Started processes, programs and documents =================================================

bool SimOtherPrograms::StartProcess(const char* commandLine, int32_t showState, std::string* failure) {
  // Attempts are listed even when the start fails. Null becomes an empty string because
  // std::string cannot be built from a null pointer.
  startedProcesses.push_back({commandLine != nullptr ? commandLine : "", showState});
  world.Record("StartProcess", Args(commandLine, showState), startProcessResult);
  if (!startProcessResult && failure != nullptr) *failure = startProgramFailure;
  return startProcessResult;
}

ProgramId SimOtherPrograms::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                                         std::string* failure) {
  std::string variables;
  for (const auto& [name, value] : environment) {
    if (!variables.empty()) variables += ' ';
    variables += name;
    variables += '=';
    variables += value;
  }
  // A failed start yields id 0 and uses up no number: if the next id is 7, a failure followed by a
  // success gives 0, then 7. Only successes enter running_, but startedPrograms keeps both.
  const ProgramId id = startProgramResult ? nextProgramId_++ : 0;
  if (id != 0) running_.insert(id);
  if (id == 0 && failure != nullptr) *failure = startProgramFailure;
  startedPrograms.push_back({commandLine, environment, id});
  world.Record("StartProgram", Args(commandLine, variables), startProgramResult);
  return id;
}

std::string SimOtherPrograms::CommandLineProblem(const std::string& commandLine) {
  // With no check set, every command line passes; the recorded result is 1 when a problem was
  // found.
  std::string problem = commandLineProblem ? commandLineProblem(commandLine) : std::string();
  world.Record("CommandLineProblem", Args(commandLine), problem.empty() ? 0 : 1);
  return problem;
}

bool SimOtherPrograms::OpenDocument(const Text& path) {
  openedDocuments.push_back(path);
  world.Record("OpenDocument", Utf8FromText(path), openDocumentResult);
  return openDocumentResult;
}

std::vector<Text> SimOtherPrograms::TakeDesktopNotes() {
  std::vector<Text> taken;
  // Swapping empties desktopNotes, so each note is handed out once.
  taken.swap(desktopNotes);
  return taken;
}

}  // namespace irdesk::sim
