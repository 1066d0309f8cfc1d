// Messages posted to other programs' windows, as the events a posted message would give them:
// key presses and releases, and clicks of the left button, sent with XSendEvent over the
// connection of other_display.h.
//
// A post waits on nothing: the events go out with one flush, and an error they cause (a window
// gone meanwhile) arrives later, caught by the connection's error scope of a later call. Only a
// window that this connection does not follow (window_lookup.h), or one whose place on the screen
// is not known since it last moved, costs a round trip, which tells also whether it exists.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <unordered_map>

#include "platform/linux/key_bindings.h"
#include "platform/linux/other_display.h"
#include "platform/linux/window_lookup.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

class PostedInput {
 public:
  // Follows the events that display reads; lookup tells which windows it follows.
  PostedInput(OtherDisplay& display, KeyBindings& keys, const WindowLookup& lookup);
  PostedInput(const PostedInput&) = delete;
  PostedInput& operator=(const PostedInput&) = delete;

  // kWmKeyDown / kWmKeyUp (wParam a virtual-key code): a KeyPress / KeyRelease of the key's
  // keycode, whose state holds the modifiers (Control, Shift, Alt, Super) posted down and not yet
  // up. kWmLButtonDblClk (lParam the client point): two presses and releases of button 1 in quick
  // succession; kWmLButtonDown / kWmLButtonUp: one press / release of button 1 there. Events carry
  // the server's time (OtherDisplay::PostTime). A keysym that no key gives is bound first, as for
  // real input (key_bindings.h). Non-zero when sent; 0 for another message, a key without a
  // keysym or a free keycode, a window known not to exist (see above) or no display. Window 0 is the posting thread's
  // own queue, where nothing handles the message: it gives non-zero and does nothing, as on
  // Windows.
  int32_t Post(Handle window, uint32_t message, WParam wParam, LParam lParam);

 private:
  struct Point {
    int x = 0, y = 0;
  };

  // The root coordinates of target's origin: kept while we follow target and nothing moved,
  // else read with a round trip; nullopt when target does not exist.
  std::optional<Point> OriginOf(Window target);
  void Take(const XEvent& event);
  bool SendKey(Window target, bool down, WParam virtualKey);
  bool SendButtons(Window target, LParam point, std::initializer_list<bool> presses);

  OtherDisplay& display_;
  KeyBindings& keys_;
  const WindowLookup& lookup_;
  std::unordered_map<Window, Point> origins_;  // of followed windows, as last read
  unsigned int modifiers_ = 0;                 // the modifier keys posted down and not yet up
};

}  // namespace irdesk::linux_backend
