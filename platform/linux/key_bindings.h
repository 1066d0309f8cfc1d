// The keycode that gives a keysym on the other programs' display, for the keys posted to their
// windows and for real input alike. A keysym that no key of the keyboard gives (F13 and up on most
// layouts) is bound to a keycode that gives nothing, as input tools do, and stays bound for the
// life of this object, so that a program reading its input later still reads that keysym.
#pragma once

#include <X11/Xlib.h>

#include <unordered_map>

#include "platform/linux/other_display.h"

namespace irdesk::linux_backend {

class KeyBindings {
 public:
  explicit KeyBindings(OtherDisplay& display) : display_(display) {}
  // Frees the keycodes bound here.
  ~KeyBindings();
  KeyBindings(const KeyBindings&) = delete;
  KeyBindings& operator=(const KeyBindings&) = delete;

  // The keycode for keysym on the open display; 0 for keysym 0, or when none gives it and no
  // keycode is free.
  KeyCode KeycodeFor(unsigned long keysym);

 private:
  OtherDisplay& display_;
  std::unordered_map<unsigned long, KeyCode> bound_;  // keysyms bound here to free keycodes
};

}  // namespace irdesk::linux_backend
