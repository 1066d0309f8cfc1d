// Bringing another program's window to the front with the keyboard focus, as a user's click on it
// would, and telling which window is in front, over the connection of other_display.h.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>

#include "platform/linux/other_display.h"
#include "platform/other_programs.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

class FrontWindow {
 public:
  // Follows the events that display reads (what the window manager offers may change).
  explicit FrontWindow(OtherDisplay& display);
  FrontWindow(const FrontWindow&) = delete;
  FrontWindow& operator=(const FrontWindow&) = delete;

  // Raises the window and gives it the input focus: through the window manager
  // (_NET_ACTIVE_WINDOW, as a pager asks for it) when one runs that offers it, and waits up to
  // kFocusWait for it to act (to give the focus and name the window active); else, or when it
  // did not, itself (XRaiseWindow, XSetInputFocus).
  // A window that has the focus already is only raised. True when the focus is in the window as
  // the call returns.
  bool BringToFront(Handle window);
  // The window in front: the window manager's active window (_NET_ACTIVE_WINDOW) when one runs
  // that keeps it, else the top-level window that holds the input focus (the one with WM_STATE,
  // or the root's child). Its title as WindowTitle reads it; its program the file name of
  // /proc/PID/exe for its _NET_WM_PID (of this machine), else its WM_CLASS instance name. The
  // handle is the window's X id, as FindWindowA gives it. Window 0 when there is none, no
  // display, or the window went while it was read.
  ForegroundWindowInfo Foreground();

 private:
  static constexpr std::chrono::milliseconds kFocusWait{200};

  void Take(const XEvent& event);
  bool FocusIsIn(Window target);
  bool WindowManagerActivates();
  Window ActiveWindow();  // the manager's word, None without it
  Window FocusedTopLevel();

  OtherDisplay& display_;
  std::optional<bool> wmActivates_;  // unknown until asked; forgotten when the root's say changes
};

}  // namespace irdesk::linux_backend
