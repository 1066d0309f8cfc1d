// Other programs' top-level windows on the X display: found by title and sent key presses and
// clicks as a posted message would give them. Uses a display connection of its own, opened on
// first use (from DISPLAY), so that nothing here disturbs the toolkit's connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "platform/os.h"

namespace irdesk::linux_backend {

// The X keysym for a Windows virtual-key code (letters, digits, arrows, modifiers, the common
// editing and function keys), or 0 for a code without one.
unsigned long KeysymForVirtualKey(WParam virtualKey);

class OtherWindows {
 public:
  OtherWindows() = default;
  ~OtherWindows();
  OtherWindows(const OtherWindows&) = delete;
  OtherWindows& operator=(const OtherWindows&) = delete;

  // The top-level window whose title (_NET_WM_NAME, else WM_NAME) is exactly titleUtf8, topmost
  // first: from the window manager's client list when it keeps one, else from the window tree
  // (root's children, and their children when a frame holds the client). 0 when there is none or
  // no display.
  Handle Find(const std::string& titleUtf8);

  // kWmKeyDown / kWmKeyUp (wParam a virtual-key code): a KeyPress / KeyRelease of the key's
  // keycode, whose state holds the modifiers (Control, Shift, Alt) posted down and not yet up.
  // kWmLButtonDblClk (lParam the client point): two presses and releases of button 1 in quick
  // succession. Events carry the server's current time and are sent with XSendEvent. Non-zero
  // when sent; 0 for another message, a key without a keysym, a window that does not exist or no
  // display. Window 0 is the posting thread's own queue, where nothing handles the message: it
  // gives non-zero and does nothing, as on Windows.
  int32_t Post(Handle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  bool Open();
  unsigned long ServerTime();
  bool SendKey(Window target, unsigned long time, bool down, WParam virtualKey);
  bool SendDoubleClick(Window target, unsigned long time, LParam point);

  Display* display_ = nullptr;
  bool opened_ = false;
  Window stamp_ = 0;  // our own unmapped window, whose property changes give the server time
  unsigned int modifiers_ = 0;
};

}  // namespace irdesk::linux_backend
