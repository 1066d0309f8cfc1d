// Bringing another program's window to the front with the keyboard focus, as a user's click on it
// would, and telling which window is in front, over the connection of other_display.h.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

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
  //
  // Called at every button press, so it keeps what it read and follows its changes: the
  // manager's say, the active window and the front window's properties are read again only after
  // an event says they changed. One round trip first brings in the events of every change the
  // server made before the call. The focus (without a manager) is asked each time.
  ForegroundWindowInfo Foreground();

 private:
  static constexpr std::chrono::milliseconds kFocusWait{200};
  // On the manager's window and on the window in front: property changes and destruction.
  static constexpr long kFollowMask = PropertyChangeMask | StructureNotifyMask;

  // What the window in front says of itself, as last read; each part until an event changes it.
  struct Front {
    Window window = None;
    bool titleKnown = false;
    std::optional<std::string> title;
    bool programKnown = false;
    std::optional<long> pid;                            // _NET_WM_PID
    std::optional<std::vector<unsigned char>> machine;  // WM_CLIENT_MACHINE
    std::optional<std::vector<unsigned char>> classes;  // WM_CLASS
  };

  void Take(const XEvent& event);
  void Reselect(Window window);  // our selection on window, by the roles it has for us
  bool FocusIsIn(Window target);
  bool WindowManagerActivates();
  Window ActiveWindow();  // the manager's word, None without it
  Window FocusedTopLevel();
  bool ReadFront(Window window);  // false when the window went while it was read

  OtherDisplay& display_;
  size_t watcher_;                   // our number for SelectEvents
  std::optional<bool> wmActivates_;  // unknown until asked; forgotten when the root's say changes
  Window wmCheck_ = None;            // the manager's own window, which we follow to see it go
  std::optional<Window> active_;     // the root's _NET_ACTIVE_WINDOW, until it changes
  Front front_;
};

}  // namespace irdesk::linux_backend
