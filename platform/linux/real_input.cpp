#include "platform/linux/real_input.h"

#include <X11/extensions/XTest.h>

#include "platform/linux/virtual_keys.h"

namespace irdesk::linux_backend {

RealInput::~RealInput() {
  if (display_.display() == nullptr || boundKeys_.empty()) return;
  OtherDisplay::ErrorScope scope(display_);
  for (const auto& [keysym, keycode] : boundKeys_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_.display(), keycode, 1, &none, 1);  // the free keycode is free again
  }
}

bool RealInput::HasXTest() {
  if (!xtest_) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_.display(), &event, &error, &major, &minor) != 0;
  }
  return *xtest_;
}

KeyCode RealInput::KeycodeFor(unsigned long keysym) {
  if (keysym == 0) return 0;
  Display* display = display_.display();
  const auto bound = boundKeys_.find(keysym);
  if (bound != boundKeys_.end()) return bound->second;
  KeyCode keycode = XKeysymToKeycode(display, keysym);
  if (keycode != 0) return keycode;
  // No key of this keyboard gives the keysym (F13 and up on most layouts): bind it to a keycode
  // that gives nothing, as input tools do. It stays bound, so that a program reading its input
  // later still reads this keysym.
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
  boundKeys_[keysym] = keycode;
  return keycode;
}

bool RealInput::SendKeys(const std::vector<KeyInput>& keys) {
  if (!display_.Open() || !HasXTest()) return false;
  Display* display = display_.display();
  OtherDisplay::ErrorScope scope(display_);
  std::vector<KeyCode> codes;
  for (const KeyInput& key : keys) {
    KeyCode code = KeycodeFor(KeysymForVirtualKey(key.virtualKey));
    if (code == 0) return false;  // before anything is pressed: no key is left held
    codes.push_back(code);
  }
  unsigned long since = NextRequest(display);
  for (size_t i = 0; i < keys.size(); ++i) XTestFakeKeyEvent(display, codes[i], keys[i].down ? True : False, 0);
  XSync(display, False);
  display_.TakeEvents();
  return !display_.ErrorsSince(since);
}

bool RealInput::SendClicks(Handle window, int32_t clicks) {
  if (clicks < 1 || !display_.Open() || !HasXTest()) return false;
  Display* display = display_.display();
  OtherDisplay::ErrorScope scope(display_);
  unsigned long since = NextRequest(display);
  if (window != 0) {
    auto target = static_cast<Window>(static_cast<uint32_t>(window));
    Window child = None;
    int rootX = 0, rootY = 0;
    // A round trip: an error here means the window does not exist.
    XTranslateCoordinates(display, target, display_.root(), 0, 0, &rootX, &rootY, &child);
    if (display_.ErrorsSince(since)) return false;
    XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
  }
  for (int32_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(display, Button1, True, 0);
    XTestFakeButtonEvent(display, Button1, False, 0);
  }
  XSync(display, False);
  display_.TakeEvents();
  return !display_.ErrorsSince(since);
}

}  // namespace irdesk::linux_backend
