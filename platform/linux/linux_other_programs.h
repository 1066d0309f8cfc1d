// OtherPrograms over Linux (platform/other_programs.h): other programs' windows on the X display,
// through a connection of their own (other_display.h): found by title (window_lookup.h), posted
// to (posted_input.h), brought to the front (front_window.h) and given real input (real_input.h);
// and programs started without a shell (process_start.h), whose ends the event loop's pump
// collects. On a Wayland desktop, Wayland programs' windows come from the compositor
// (wayland/wayland_desktop.h) when the X display has no such window; XWayland's windows keep
// the X11 way.
#pragma once

#include <string>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/front_window.h"
#include "platform/linux/key_bindings.h"
#include "platform/linux/other_display.h"
#include "platform/linux/posted_input.h"
#include "platform/linux/process_start.h"
#include "platform/linux/real_input.h"
#include "platform/linux/wayland/wayland_desktop.h"
#include "platform/linux/window_lookup.h"
#include "platform/other_programs.h"

namespace irdesk::linux_backend {

class LinuxOtherPrograms final : public OtherPrograms {
 public:
  explicit LinuxOtherPrograms(EventLoop& loop);

  Handle FindWindowA(const char* windowName) override;
  Handle FindWindowAsKnown(const char* windowName) override;
  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool StartProcess(const char* commandLine, int32_t showState, std::string* failure = nullptr) override;
  bool OpenDocument(const Text& path) override;
  std::string ShutdownCommandLine() override;
  bool BringWindowToFront(Handle window) override;
  ForegroundWindowInfo ForegroundWindow() override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool CanClickAtWindow(Handle window) override;
  ProgramId StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                         std::string* failure = nullptr) override;
  bool ProgramRunning(ProgramId id) override;
  std::string CommandLineProblem(const std::string& commandLine) override;
  std::vector<Text> TakeDesktopNotes() override;

 private:
  // Real input goes through the compositor on a Wayland desktop that takes it, except right after
  // an X window was brought to the front for it, which keeps the X11 way.
  bool WaylandInputFirst() const { return wayland_.Connected() && !x11Front_; }

  OtherDisplay display_;  // before the pieces that use it, which go first
  KeyBindings keys_{display_};
  WindowLookup lookup_{display_};
  PostedInput posting_{display_, keys_, lookup_};
  FrontWindow front_{display_};
  RealInput input_{display_, keys_};
  ChildProcesses children_;
  WaylandDesktop wayland_;
  bool x11Front_ = false;  // the last BringWindowToFront was an X window's, for the next real input
  // A title asked for, in the forms the lookups take: the window watch asks for the same few every
  // period, so each is converted once.
  struct AskedTitle {
    std::string name;  // as asked (Windows-1252)
    std::string utf8;
    std::u16string folded;  // FoldTitleCase of it
  };
  const AskedTitle& AskedTitleOf(const char* windowName);
  std::vector<AskedTitle> askedTitles_;
};

}  // namespace irdesk::linux_backend
