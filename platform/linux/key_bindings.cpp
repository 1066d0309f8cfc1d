#include "platform/linux/key_bindings.h"

namespace irdesk::linux_backend {

KeyBindings::~KeyBindings() {
  if (display_.display() == nullptr || bound_.empty()) return;
  OtherDisplay::ErrorScope scope(display_);
  for (const auto& [keysym, keycode] : bound_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_.display(), keycode, 1, &none, 1);  // the free keycode is free again
  }
}

KeyCode KeyBindings::KeycodeFor(unsigned long keysym) {
  if (keysym == 0) return 0;
  Display* display = display_.display();
  const auto bound = bound_.find(keysym);
  if (bound != bound_.end()) return bound->second;
  KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode != 0) return keycode;
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &perCode);
  if (map == nullptr) return 0;
  for (int code = last; code >= first && keycode == 0; --code) {
    bool unused = true;
    for (int i = 0; i < perCode; ++i) unused = unused && map[(code - first) * perCode + i] == NoSymbol;
    if (unused) keycode = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (keycode == 0) return 0;
  KeySym wanted = keysym;
  unsigned long since = NextRequest(display);
  XChangeKeyboardMapping(display, keycode, 1, &wanted, 1);
  XSync(display, False);
  if (display_.ErrorsSince(since)) return 0;
  bound_[keysym] = keycode;
  return keycode;
}

}  // namespace irdesk::linux_backend
