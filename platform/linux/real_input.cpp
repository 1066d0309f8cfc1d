/*
 * Presses keys and clicks the left mouse button through the X server's XTest extension. Both
 * senders need an open display and XTest, queue their fake events without delays, then sync, so
 * that the server's errors are in before success is reported.
 */
#include "platform/linux/real_input.h"

#include <X11/extensions/XTest.h>

#include "platform/linux/virtual_keys.h"

namespace irdesk::linux_backend {

bool RealInput::HasXTest() {
  // A no is kept like a yes; the query needs the display opened first.
  if (!xtest_) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_.display(), &event, &error, &major, &minor) != 0;
  }
  return *xtest_;
}

bool RealInput::SendKeys(const std::vector<KeyInput>& keys) {
  if (!display_.Open() || !HasXTest()) return false;
  Display* display = display_.display();
  OtherDisplay::ErrorScope scope(display_);
  std::vector<KeyCode> codes;
  for (const KeyInput& key : keys) {
    KeyCode code = keys_.KeycodeFor(KeysymForVirtualKey(key.virtualKey));
    if (code == 0) return false;  // before anything is pressed: no key is left held
    codes.push_back(code);
  }
  unsigned long since = NextRequest(display);
  // Releases are the caller's to list: Ctrl+C takes four entries, Ctrl down, C down, C up, Ctrl
  // up.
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
  // With window 0 the clicks land wherever the pointer already is.
  if (window != 0) {
    auto target = static_cast<Window>(static_cast<uint32_t>(window));
    Window child = None;
    int rootX = 0, rootY = 0;
    // A round trip: an error here means the window does not exist.
    XTranslateCoordinates(display, target, display_.root(), 0, 0, &rootX, &rootY, &child);
    if (display_.ErrorsSince(since)) return false;
    // Screen -1 is the pointer's current one; the target point is the window's top-left corner.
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
