// Messages posted to other programs' windows, as the events a posted message would give them:
// key presses and releases, and clicks of the left button, sent with XSendEvent over the
// connection of other_display.h.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>

#include "platform/linux/key_bindings.h"
#include "platform/linux/other_display.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

class PostedInput {
 public:
  PostedInput(OtherDisplay& display, KeyBindings& keys) : display_(display), keys_(keys) {}
  PostedInput(const PostedInput&) = delete;
  PostedInput& operator=(const PostedInput&) = delete;

  // kWmKeyDown / kWmKeyUp (wParam a virtual-key code): a KeyPress / KeyRelease of the key's
  // keycode, whose state holds the modifiers (Control, Shift, Alt, Super) posted down and not yet
  // up. kWmLButtonDblClk (lParam the client point): two presses and releases of button 1 in quick
  // succession; kWmLButtonDown / kWmLButtonUp: one press / release of button 1 there. Events carry
  // the server's time (OtherDisplay::PostTime). A keysym that no key gives is bound first, as for
  // real input (key_bindings.h). Non-zero when sent; 0 for another message, a key without a
  // keysym or a free keycode, a window that does not exist or no display. Window 0 is the posting thread's
  // own queue, where nothing handles the message: it gives non-zero and does nothing, as on
  // Windows.
  int32_t Post(Handle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  bool SendKey(Window target, bool down, WParam virtualKey);
  bool SendButtons(Window target, LParam point, std::initializer_list<bool> presses);

  OtherDisplay& display_;
  KeyBindings& keys_;
  unsigned int modifiers_ = 0;  // the modifier keys posted down and not yet up
};

}  // namespace irdesk::linux_backend
