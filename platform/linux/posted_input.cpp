#include "platform/linux/posted_input.h"

#include <X11/keysym.h>

#include "platform/linux/virtual_keys.h"

namespace irdesk::linux_backend {

PostedInput::PostedInput(OtherDisplay& display, KeyBindings& keys, const WindowLookup& lookup)
    : display_(display), keys_(keys), lookup_(lookup) {
  display_.AddEventWatcher([this](const XEvent& event) { Take(event); });
}

void PostedInput::Take(const XEvent& event) {
  switch (event.type) {
    case DestroyNotify: origins_.erase(event.xdestroywindow.window); break;
    // A frame that moves carries its client along: any move may be the target's.
    case ConfigureNotify:
    case ReparentNotify:
    case GravityNotify: origins_.clear(); break;
    default: break;
  }
}

int32_t PostedInput::Post(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (window == 0) return 1;
  if (!display_.Open()) return 0;
  auto target = static_cast<Window>(static_cast<uint32_t>(window));
  OtherDisplay::ErrorScope scope(display_);
  display_.TakeArrivedEvents();  // a destruction or a move already sent to us counts
  bool sent = false;
  if (message == kWmKeyDown || message == kWmKeyUp) {
    sent = SendKey(target, message == kWmKeyDown, wParam);
  } else if (message == kWmLButtonDblClk) {
    sent = SendButtons(target, lParam, {true, false, true, false});
  } else if (message == kWmLButtonDown || message == kWmLButtonUp) {
    sent = SendButtons(target, lParam, {message == kWmLButtonDown});
  }
  XFlush(display_.display());
  display_.TakeEvents();  // those that came meanwhile, so that they do not pile up
  return sent ? 1 : 0;
}

std::optional<PostedInput::Point> PostedInput::OriginOf(Window target) {
  const bool followed = lookup_.Follows(target);
  if (followed) {
    auto kept = origins_.find(target);
    if (kept != origins_.end()) return kept->second;
  } else {
    origins_.erase(target);  // we may have missed its moves and its end
  }
  Display* display = display_.display();
  unsigned long since = NextRequest(display);
  Window child = None;
  Point origin;
  // A round trip: an error here means the window does not exist.
  XTranslateCoordinates(display, target, display_.root(), 0, 0, &origin.x, &origin.y, &child);
  if (display_.ErrorsSince(since)) return std::nullopt;
  if (followed) origins_[target] = origin;
  return origin;
}

bool PostedInput::SendKey(Window target, bool down, WParam virtualKey) {
  Display* display = display_.display();
  const Window root = display_.root();
  KeySym keysym = KeysymForVirtualKey(virtualKey);
  KeyCode keycode = keys_.KeycodeFor(keysym);
  if (keycode == 0) return false;
  unsigned long time = display_.PostTime();
  const std::optional<Point> origin = OriginOf(target);
  bool sent = origin.has_value();
  if (sent) {
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = down ? KeyPress : KeyRelease;
    key.display = display;
    key.window = target;
    key.root = root;
    key.subwindow = None;
    key.time = time;
    key.x_root = origin->x;
    key.y_root = origin->y;
    key.state = modifiers_;  // X gives the modifiers as they were before this event
    key.keycode = keycode;
    key.same_screen = True;
    sent = XSendEvent(display, target, True, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
  }

  unsigned int modifier = keysym == XK_Control_L ? ControlMask
                          : keysym == XK_Shift_L ? ShiftMask
                          : keysym == XK_Alt_L   ? Mod1Mask
                          : keysym == XK_Super_L ? Mod4Mask
                                                 : 0;
  if (down) {
    modifiers_ |= modifier;
  } else {
    modifiers_ &= ~modifier;
  }
  return sent;
}

bool PostedInput::SendButtons(Window target, LParam point, std::initializer_list<bool> presses) {
  Display* display = display_.display();
  const Window root = display_.root();
  // lParam holds the client point as two signed 16-bit halves, x low.
  int x = static_cast<int16_t>(point & 0xFFFF);
  int y = static_cast<int16_t>((point >> 16) & 0xFFFF);
  unsigned long time = display_.PostTime();
  const std::optional<Point> origin = OriginOf(target);
  if (!origin) return false;

  bool ok = true;
  unsigned long step = 0;
  for (bool press : presses) {
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display;
    button.window = target;
    button.root = root;
    button.subwindow = None;
    button.time = time + step++;  // well inside any double-click time
    button.x = x;
    button.y = y;
    button.x_root = origin->x + x;
    button.y_root = origin->y + y;
    button.state = modifiers_ | (press ? 0 : Button1Mask);
    button.button = Button1;
    button.same_screen = True;
    ok = XSendEvent(display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event) != 0 && ok;
  }
  return ok;
}

}  // namespace irdesk::linux_backend
