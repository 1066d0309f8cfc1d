#include "platform/linux/front_window.h"

#include <X11/Xatom.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/common/utf8.h"
#include "platform/linux/window_lookup.h"

namespace irdesk::linux_backend {
namespace {

// A 32-bit property's first value (a long in Xlib's units), or nullopt.
std::optional<long> FirstValue(Display* display, Window window, Atom property, Atom type) {
  auto bytes = WindowProperty(display, window, property, type, 32);
  if (!bytes || bytes->size() < sizeof(long)) return std::nullopt;
  long value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

// Whether a client that names its machine (WM_CLIENT_MACHINE) runs on this one, so that its
// _NET_WM_PID names a process here. A client that does not say is taken to.
bool ClientIsLocal(const std::optional<std::vector<unsigned char>>& machine) {
  if (!machine) return true;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return true;
  return std::string(machine->begin(), std::find(machine->begin(), machine->end(), 0)) == host;
}

// The file name of the process's program, from /proc; empty when it cannot be read (a process of
// another user, or one that has ended).
std::string ExecutableName(long pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
  char target[PATH_MAX];
  const ssize_t length = readlink(path, target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  std::string name(target, static_cast<size_t>(length));
  // A program replaced on disk while it runs (an upgrade) keeps its name, with this after it.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) name.resize(name.size() - kDeleted.size());
  return name.substr(name.rfind('/') + 1);
}

// The program from the window's properties. The process is looked up anew each time (no round
// trip): it may have ended, or have become another program, while its window stays.
Text ProgramOf(const std::optional<long>& pid, const std::optional<std::vector<unsigned char>>& machine,
               const std::optional<std::vector<unsigned char>>& classes) {
  if (pid && *pid > 0 && ClientIsLocal(machine)) {
    const std::string name = ExecutableName(*pid);
    if (!name.empty()) return TextFromUtf8(name);  // file names are UTF-8 on the desktop
  }
  // Instance name, NUL, class name; STRING is Latin-1, whose bytes are the first 256 code points.
  if (classes) return Text(classes->begin(), std::find(classes->begin(), classes->end(), 0));
  return {};
}

}  // namespace

FrontWindow::FrontWindow(OtherDisplay& display)
    : display_(display), watcher_(display_.AddEventWatcher([this](const XEvent& event) { Take(event); })) {}

void FrontWindow::Take(const XEvent& event) {
  const OtherDisplay::Atoms& atoms = display_.atoms();
  if (event.type == DestroyNotify) {
    // The display has dropped our selection on it.
    const Window gone = event.xdestroywindow.window;
    if (gone == wmCheck_) {
      wmCheck_ = None;
      wmActivates_.reset();  // a manager that has gone leaves its word on the root
    }
    if (gone == front_.window) front_ = Front{};
    return;
  }
  if (event.type != PropertyNotify) return;
  const Window window = event.xproperty.window;
  const Atom atom = event.xproperty.atom;
  if (window == display_.root()) {
    if (atom == atoms.supportingWmCheck || atom == atoms.supported) wmActivates_.reset();
    if (atom == atoms.activeWindow) active_.reset();
    return;
  }
  if (window == wmCheck_ && atom == atoms.supportingWmCheck) wmActivates_.reset();
  if (window == front_.window) {
    if (atom == atoms.netWmName || atom == XA_WM_NAME) front_.titleKnown = false;
    if (atom == atoms.netWmPid || atom == XA_WM_CLIENT_MACHINE || atom == XA_WM_CLASS) front_.programKnown = false;
  }
}

void FrontWindow::Reselect(Window window) {
  if (window == None) return;
  display_.SelectEvents(watcher_, window, window == wmCheck_ || window == front_.window ? kFollowMask : NoEventMask);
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
  const Window previous = wmCheck_;
  wmCheck_ = None;
  Reselect(previous);
  // A window manager that runs names its own window on the root and on that window itself; what
  // it offers is in _NET_SUPPORTED.
  bool activates = false;
  unsigned long since = NextRequest(display);
  auto check = WindowList(display, display_.root(), atoms.supportingWmCheck);
  if (check && !check->empty()) {
    // Followed before its word is read, so that the manager's going after the reading is reported.
    wmCheck_ = (*check)[0];
    Reselect(wmCheck_);
    auto own = WindowList(display, wmCheck_, atoms.supportingWmCheck);
    if (display_.ErrorsSince(since)) {
      display_.ForgetWindow(wmCheck_);  // gone: its manager left its word on the root
      wmCheck_ = None;
    } else if (own && !own->empty() && (*own)[0] == wmCheck_) {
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

Window FrontWindow::ActiveWindow() {
  auto active = WindowList(display_.display(), display_.root(), display_.atoms().activeWindow);
  return active && !active->empty() ? (*active)[0] : None;
}

Window FrontWindow::FocusedTopLevel() {
  Display* display = display_.display();
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  // The focus may be on a window inside the client (a toolkit's own focus window): walk up to the
  // client a window manager marked with WM_STATE, or to the root's child without one.
  for (int depth = 0; depth < 64 && window != None && window != PointerRoot && window != display_.root(); ++depth) {
    if (WindowProperty(display, window, display_.atoms().wmState, AnyPropertyType, 32)) return window;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return None;
    if (children != nullptr) XFree(children);
    if (parent == root) return window;
    window = parent;
  }
  return None;
}

bool FrontWindow::ReadFront(Window window) {
  if (window != front_.window) {
    const Window previous = front_.window;
    front_ = Front{};
    front_.window = window;
    Reselect(previous);  // before since: it may have gone unreported, which is no error of this window
  }
  Display* display = display_.display();
  const OtherDisplay::Atoms& atoms = display_.atoms();
  const unsigned long since = NextRequest(display);
  // Selected before anything is read, so that a change after the reading is reported.
  Reselect(window);
  if (!front_.titleKnown) {
    front_.title = WindowTitle(display, window, atoms);
    front_.titleKnown = true;
  }
  if (!front_.programKnown) {
    front_.pid = FirstValue(display, window, atoms.netWmPid, XA_CARDINAL);
    front_.machine = WindowProperty(display, window, XA_WM_CLIENT_MACHINE, AnyPropertyType, 8);
    front_.classes = WindowProperty(display, window, XA_WM_CLASS, XA_STRING, 8);
    front_.programKnown = true;
  }
  if (display_.ErrorsSince(since)) {
    display_.ForgetWindow(window);  // gone meanwhile: nothing we selected on it holds
    front_ = Front{};
    return false;
  }
  return true;
}

ForegroundWindowInfo FrontWindow::Foreground() {
  ForegroundWindowInfo info;
  if (!display_.Open()) return info;
  Display* display = display_.display();
  OtherDisplay::ErrorScope scope(display_);
  // The round trip that brings in the events of every change before the call, which say what
  // is still as last read.
  display_.TakeServerTime();
  display_.TakeEvents();
  const bool managerActivates = WindowManagerActivates();
  // After that question, whose errors (a manager's window gone) are no errors of the answer.
  const unsigned long since = NextRequest(display);
  Window window = None;
  if (managerActivates) {
    if (!active_) active_ = ActiveWindow();
    window = *active_;
  } else {
    window = FocusedTopLevel();
  }
  // An error here: the window with the focus went while it was walked up to. ReadFront: the
  // window went while it was read (or the manager named one that is gone).
  if (window != None && window != display_.root() && !display_.ErrorsSince(since) && ReadFront(window)) {
    info.window = static_cast<Handle>(window);
    if (front_.title) info.title = TextFromUtf8(*front_.title);
    info.program = ProgramOf(front_.pid, front_.machine, front_.classes);
  }
  display_.TakeEvents();
  return info;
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
  display_.TakeEvents();  // those of the round trips: a manager that has gone is seen to
  const bool askedAnew = !wmActivates_;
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
      // The manager names the window active a moment after it has given it the focus: waited for,
      // so that the window in front (Foreground) is the target as this returns.
      const bool late = std::chrono::steady_clock::now() >= deadline;
      if (FocusIsIn(target) && (late || ActiveWindow() == target)) {
        display_.TakeEvents();
        return true;
      }
      if (late) break;
      poll(nullptr, 0, 1);
    }
    wmActivates_.reset();  // a manager that has gone leaves its word on the root: ask again next time
    if (XGetWindowAttributes(display, target, &attributes) == 0) return false;
  }
  // Without a window manager nothing else maps a window: an unmapped one cannot take the focus.
  if (attributes.map_state != IsViewable) return false;
  // A time from before a wait, or from before a manager went (which moves the focus), could be
  // older than the last change of the focus, which would make the server ignore the request.
  if (askedAnew) display_.TakeServerTime();
  const unsigned long time = display_.PostTime();
  since = NextRequest(display);
  XRaiseWindow(display, target);
  XSetInputFocus(display, target, RevertToParent, time);
  const bool focused = FocusIsIn(target) && !display_.ErrorsSince(since);  // a round trip: the errors are in
  display_.TakeEvents();
  return focused;
}

}  // namespace irdesk::linux_backend
