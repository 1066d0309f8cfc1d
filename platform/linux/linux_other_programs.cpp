#include "platform/linux/linux_other_programs.h"

#include "platform/common/cp1252.h"
#include "platform/common/title_case.h"
#include "platform/common/utf8.h"

namespace irdesk::linux_backend {

LinuxOtherPrograms::LinuxOtherPrograms(EventLoop& loop) : wayland_(loop) {
  display_.AddToLoop(loop);
  // The pump collects the programs that have ended (the wait does not wake for them).
  loop.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) {
                         if (look == EventLoop::Look::kPump) children_.AddPollFds(fds);
                       },
                       [this](EventLoop::Look look, std::span<const pollfd> polled) {
                         if (look == EventLoop::Look::kPump) children_.Reap(polled);
                       }});
}

Handle LinuxOtherPrograms::FindWindowA(const char* windowName) {
  if (windowName == nullptr) return 0;
  const std::string title = Utf8FromText(Cp1252ToText(windowName));
  const Handle window = lookup_.Find(title);
  return window != 0 ? window : wayland_.Find(title);
}

const LinuxOtherPrograms::AskedTitle& LinuxOtherPrograms::AskedTitleOf(const char* windowName) {
  for (const AskedTitle& asked : askedTitles_) {
    if (asked.name == windowName) return asked;
  }
  constexpr size_t kKeptTitles = 32;  // a watch list longer than this converts anew, as before
  if (askedTitles_.size() >= kKeptTitles) askedTitles_.clear();
  std::string utf8 = Utf8FromText(Cp1252ToText(windowName));
  std::u16string folded = FoldTitleCase(TextFromUtf8(utf8));
  return askedTitles_.emplace_back(AskedTitle{windowName, std::move(utf8), std::move(folded)});
}

Handle LinuxOtherPrograms::FindWindowAsKnown(const char* windowName) {
  if (windowName == nullptr) return 0;
  const AskedTitle& title = AskedTitleOf(windowName);
  const Handle window = lookup_.FindAsKnown(title.folded);
  return window != 0 ? window : wayland_.FindAsKnown(title.utf8);
}

int32_t LinuxOtherPrograms::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (!IsWaylandHandle(window)) return posting_.Post(window, message, wParam, lParam);
  // Nothing can be posted to a Wayland window: keys go as focus delivery, clicks not at all.
  if (message == kWmKeyDown || message == kWmKeyUp) {
    if (!wayland_.Activate(window)) return 0;
    return wayland_.SendKeys({{.virtualKey = static_cast<uint32_t>(wParam), .down = message == kWmKeyDown}}) ? 1 : 0;
  }
  if (message == kWmLButtonDown || message == kWmLButtonUp || message == kWmLButtonDblClk) wayland_.NoteClickAtWindow();
  return 0;
}

bool LinuxOtherPrograms::StartProcess(const char* commandLine, int32_t, std::string* failure) {
  if (commandLine == nullptr) return false;
  return children_.Start(SplitCommandLine(commandLine), {}, failure) != 0;
}

// The desktop's opener for the file's kind; the path is one argument, never read by a shell.
bool LinuxOtherPrograms::OpenDocument(const Text& path) {
  std::string name;
  if (!Cp1252FromText(path, name)) return false;
  return children_.Start({"xdg-open", name}, {}) != 0;
}

// shutdown(8) counts its delay in whole minutes, so the 2 seconds are the shell's sleep. The
// shell runs inside the user's session, where logind's polkit rule lets the user of the active
// local session power off without a password; -i ignores the inhibitor locks programs hold,
// as Windows' -f forces them to close.
std::string LinuxOtherPrograms::ShutdownCommandLine() { return "/bin/sh -c \"sleep 2; exec systemctl poweroff -i\""; }

bool LinuxOtherPrograms::BringWindowToFront(Handle window) {
  if (IsWaylandHandle(window)) {
    x11Front_ = false;
    return wayland_.Activate(window);
  }
  x11Front_ = front_.BringToFront(window);
  return x11Front_;
}

// The compositor's active window, unless it is the X display's active one (an XWayland window,
// which keeps its X handle): XWayland may still name its last window active while a Wayland one
// has the focus.
ForegroundWindowInfo LinuxOtherPrograms::ForegroundWindow() {
  ForegroundWindowInfo x11 = front_.Foreground();
  if (!wayland_.Connected()) return x11;
  ForegroundWindowInfo wayland = wayland_.Front();
  if (wayland.window == 0 || (x11.window != 0 && x11.title == wayland.title)) return x11;
  return wayland;
}

bool LinuxOtherPrograms::SendKeyInput(const std::vector<KeyInput>& keys) {
  const bool wayland = WaylandInputFirst() && wayland_.Offer().keyboard;
  x11Front_ = false;
  return wayland ? wayland_.SendKeys(keys) : input_.SendKeys(keys);
}

bool LinuxOtherPrograms::SendClickInput(Handle window, int32_t clicks) {
  if (IsWaylandHandle(window)) {
    wayland_.NoteClickAtWindow();
    return false;
  }
  const bool wayland = window == 0 && WaylandInputFirst() && wayland_.Offer().pointer;
  x11Front_ = false;
  return wayland ? wayland_.SendClicks(clicks) : input_.SendClicks(window, clicks);
}

bool LinuxOtherPrograms::CanClickAtWindow(Handle window) {
  if (!IsWaylandHandle(window)) return true;
  wayland_.NoteClickAtWindow();
  return false;
}

ProgramId LinuxOtherPrograms::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                                           std::string* failure) {
  std::string problem;
  std::vector<std::string> words = SplitShellWords(commandLine, &problem);
  if (!problem.empty()) {
    if (failure != nullptr) *failure = problem;
    return 0;
  }
  return children_.Start(std::move(words), environment, failure);
}

bool LinuxOtherPrograms::ProgramRunning(ProgramId id) { return children_.Running(id); }

std::string LinuxOtherPrograms::CommandLineProblem(const std::string& commandLine) {
  std::string problem;
  std::vector<std::string> words = SplitShellWords(commandLine, &problem);
  if (problem.empty() && (words.empty() || words[0].empty())) problem = "no program name";
  return problem;
}

std::vector<Text> LinuxOtherPrograms::TakeDesktopNotes() { return wayland_.TakeNotes(); }

}  // namespace irdesk::linux_backend
