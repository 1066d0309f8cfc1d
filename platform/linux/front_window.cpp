#include "platform/linux/front_window.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <cstring>

namespace irdesk::linux_backend {

FrontWindow::FrontWindow(OtherDisplay& display) : display_(display) {
  display_.AddEventWatcher([this](const XEvent& event) { Take(event); });
}

void FrontWindow::Take(const XEvent& event) {
  if (event.type != PropertyNotify || event.xproperty.window != display_.root()) return;
  const Atom atom = event.xproperty.atom;
  if (atom == display_.atoms().supportingWmCheck || atom == display_.atoms().supported) wmActivates_.reset();
}

bool FrontWindow::FocusIsIn(Window target) {
  Display* display = display_.display();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The focus may be on a window inside the target (a toolkit's own focus window): walk up.
  for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
    if (focus == target) return true;
    if (focus == display_.root()) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

bool FrontWindow::WindowManagerActivates() {
  if (wmActivates_) return *wmActivates_;
  Display* display = display_.display();
  const OtherDisplay::Atoms& atoms = display_.atoms();
  // A window manager that runs names its own window on the root and on that window itself; what
  // it offers is in _NET_SUPPORTED.
  bool activates = false;
  unsigned long since = NextRequest(display);
  auto check = WindowList(display, display_.root(), atoms.supportingWmCheck);
  if (check && !check->empty()) {
    auto own = WindowList(display, (*check)[0], atoms.supportingWmCheck);
    if (!display_.ErrorsSince(since) && own && !own->empty() && (*own)[0] == (*check)[0]) {
      auto bytes = WindowProperty(display, display_.root(), atoms.supported, XA_ATOM, 32);
      for (size_t i = 0; bytes && i + sizeof(long) <= bytes->size(); i += sizeof(long)) {
        long atom = 0;
        std::memcpy(&atom, bytes->data() + i, sizeof atom);
        activates = activates || static_cast<Atom>(atom) == atoms.activeWindow;
      }
    }
  }
  wmActivates_ = activates;
  return activates;
}

bool FrontWindow::BringToFront(Handle window) {
  if (window == 0 || !display_.Open()) return false;
  Display* display = display_.display();
  auto target = static_cast<Window>(static_cast<uint32_t>(window));
  OtherDisplay::ErrorScope scope(display_);
  unsigned long since = NextRequest(display);
  // The window that has the focus already (a button pressed again) is only raised: one round trip.
  if (FocusIsIn(target) && !display_.ErrorsSince(since)) {
    XRaiseWindow(display, target);
    XFlush(display);
    return true;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, target, &attributes) == 0 || display_.ErrorsSince(since)) return false;
  if (WindowManagerActivates()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = display_.atoms().activeWindow;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request of a pager: a tool acting for the user
    event.xclient.data.l[1] = static_cast<long>(display_.PostTime());
    XSendEvent(display, display_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + kFocusWait;
    for (;;) {
      if (FocusIsIn(target)) {
        display_.TakeEvents();
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      poll(nullptr, 0, 1);
    }
    wmActivates_.reset();  // a manager that has gone leaves its word on the root: ask again next time
    if (XGetWindowAttributes(display, target, &attributes) == 0) return false;
  }
  // Without a window manager nothing else maps a window: an unmapped one cannot take the focus.
  if (attributes.map_state != IsViewable) return false;
  // A time from before a wait could be older than the last change of the focus, which would make
  // the server ignore the request.
  const unsigned long time = display_.PostTime();
  since = NextRequest(display);
  XRaiseWindow(display, target);
  XSetInputFocus(display, target, RevertToParent, time);
  const bool focused = FocusIsIn(target) && !display_.ErrorsSince(since);  // a round trip: the errors are in
  display_.TakeEvents();
  return focused;
}

}  // namespace irdesk::linux_backend
