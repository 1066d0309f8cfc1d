// Bringing another program's window to the front with the keyboard focus, as a user's click on it
// would, over the connection of other_display.h.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>

#include "platform/linux/other_display.h"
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
  // kFocusWait for it to act; else, or when it did not, itself (XRaiseWindow, XSetInputFocus).
  // A window that has the focus already is only raised. True when the focus is in the window as
  // the call returns.
  bool BringToFront(Handle window);

 private:
  static constexpr std::chrono::milliseconds kFocusWait{200};

  void Take(const XEvent& event);
  bool FocusIsIn(Window target);
  bool WindowManagerActivates();

  OtherDisplay& display_;
  std::optional<bool> wmActivates_;  // unknown until asked; forgotten when the root's say changes
};

}  // namespace irdesk::linux_backend
