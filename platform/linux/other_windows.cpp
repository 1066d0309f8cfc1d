#include "platform/linux/other_windows.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/common/title_case.h"
#include "platform/common/utf8.h"

namespace irdesk::linux_backend {
namespace {

std::optional<std::vector<unsigned char>> Property(Display* display, Window window, Atom property, Atom type,
                                                   int wantFormat, Atom* actualTypeOut = nullptr) {
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, False, type, &actualType, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::vector<unsigned char>> result;
  if (data != nullptr && actualType != None && format == wantFormat) {
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;  // Xlib's units
    result.emplace(data, data + count * unit);
    if (actualTypeOut != nullptr) *actualTypeOut = actualType;
  }
  if (data != nullptr) XFree(data);
  return result;
}

std::optional<std::vector<Window>> WindowList(Display* display, Window root, Atom name) {
  auto bytes = Property(display, root, name, XA_WINDOW, 32);
  if (!bytes) return std::nullopt;
  std::vector<Window> windows(bytes->size() / sizeof(long));
  for (size_t i = 0; i < windows.size(); ++i) {
    long value = 0;
    std::memcpy(&value, bytes->data() + i * sizeof(long), sizeof value);
    windows[i] = static_cast<Window>(value);
  }
  return windows;
}

std::optional<std::string> Title(Display* display, Window window, Atom netWmName, Atom utf8) {
  if (auto name = Property(display, window, netWmName, utf8, 8)) return std::string(name->begin(), name->end());
  Atom type = None;
  if (auto name = Property(display, window, XA_WM_NAME, AnyPropertyType, 8, &type)) {
    // STRING is Latin-1, whose bytes are the first 256 code points.
    if (type == XA_STRING) return Utf8FromText(std::u16string(name->begin(), name->end()));
    return std::string(name->begin(), name->end());  // UTF8_STRING; other encodings as their bytes
  }
  return std::nullopt;
}

std::vector<Window> Children(Display* display, Window window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    result.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return result;
}

}  // namespace

unsigned long KeysymForVirtualKey(WParam key) {
  if (key >= 'A' && key <= 'Z') return XK_a + (key - 'A');  // the key, not the shifted letter
  if (key >= '0' && key <= '9') return XK_0 + (key - '0');
  if (key >= 0x70 && key <= 0x87) return XK_F1 + (key - 0x70);  // F1 to F24
  switch (key) {
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0D: return XK_Return;
    case 0x10: return XK_Shift_L;
    case 0x11: return XK_Control_L;
    case 0x12: return XK_Alt_L;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return XK_Prior;
    case 0x22: return XK_Next;
    case 0x23: return XK_End;
    case 0x24: return XK_Home;
    case kVkLeft: return XK_Left;
    case kVkUp: return XK_Up;
    case kVkRight: return XK_Right;
    case kVkDown: return XK_Down;
    case 0x2D: return XK_Insert;
    case 0x2E: return XK_Delete;
    case kVkLWin: return XK_Super_L;
    case 0xAD: return XF86XK_AudioMute;
    case 0xAE: return XF86XK_AudioLowerVolume;
    case 0xAF: return XF86XK_AudioRaiseVolume;
    case 0xB0: return XF86XK_AudioNext;
    case 0xB1: return XF86XK_AudioPrev;
    case 0xB2: return XF86XK_AudioStop;
    case 0xB3: return XF86XK_AudioPlay;  // play and pause in one key, as on media keyboards
    default: return 0;
  }
}

namespace {

// What we select on every window whose title we keep: title changes, and its destruction (after
// which its id may name another window). A frame whose children are looked at adds their
// creation, destruction, restacking and reparenting.
constexpr long kFollowMask = PropertyChangeMask | StructureNotifyMask;
constexpr long kFrameMask = kFollowMask | SubstructureNotifyMask;

// The connection whose errors are being caught, and the handler that was there before.
OtherWindows* gCatching = nullptr;
XErrorHandler gOuterHandler = nullptr;

}  // namespace

// Catches the X errors of this connection while it lives (a window that vanished meanwhile)
// instead of letting Xlib's default handler end the program; other connections' errors go to the
// handler that was there before. Xlib reads the connection only inside our calls, so an error
// that arrives late is still caught, by a later scope.
class OtherWindows::ErrorScope {
 public:
  explicit ErrorScope(OtherWindows& owner) : previousCatching_(gCatching) {
    gCatching = &owner;
    previousHandler_ = XSetErrorHandler(&OtherWindows::OnXError);
    if (previousCatching_ == nullptr) gOuterHandler = previousHandler_;
  }
  ~ErrorScope() {
    XSetErrorHandler(previousHandler_);
    gCatching = previousCatching_;
  }
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

 private:
  OtherWindows* previousCatching_;
  XErrorHandler previousHandler_;
};

int OtherWindows::OnXError(Display* display, XErrorEvent* error) {
  if (gCatching != nullptr && display == gCatching->display_) {
    gCatching->errorSeen_ = true;
    gCatching->lastErrorSerial_ = error->serial;
    return 0;
  }
  return gOuterHandler != nullptr ? gOuterHandler(display, error) : 0;
}

OtherWindows::~OtherWindows() {
  if (display_ == nullptr) return;
  ErrorScope scope(*this);  // closing reads the errors of requests not yet answered
  for (const auto& [keysym, keycode] : boundKeys_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, keycode, 1, &none, 1);  // the free keycode is free again
  }
  XCloseDisplay(display_);
}

bool OtherWindows::Open() {
  if (opened_) return display_ != nullptr;
  opened_ = true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  root_ = DefaultRootWindow(display_);
  char* names[] = {const_cast<char*>("UTF8_STRING"),
                   const_cast<char*>("_NET_WM_NAME"),
                   const_cast<char*>("_NET_CLIENT_LIST"),
                   const_cast<char*>("_NET_CLIENT_LIST_STACKING"),
                   const_cast<char*>("_NET_SUPPORTING_WM_CHECK"),
                   const_cast<char*>("_NET_SUPPORTED"),
                   const_cast<char*>("_NET_ACTIVE_WINDOW")};
  Atom atoms[7] = {};
  XInternAtoms(display_, names, 7, False, atoms);
  utf8_ = atoms[0];
  netWmName_ = atoms[1];
  clientList_ = atoms[2];
  clientListStacking_ = atoms[3];
  supportingWmCheck_ = atoms[4];
  supported_ = atoms[5];
  activeWindow_ = atoms[6];
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  stamp_ = XCreateWindow(display_, root_, 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                         &attributes);
  // Before anything is read, so that no change after the first reading goes unreported.
  XSelectInput(display_, root_, SubstructureNotifyMask | PropertyChangeMask);
  stale_ = true;
  return true;
}

void OtherWindows::TakeServerTime() {
  // A property change on our own window comes back with the server's timestamp. Being a round
  // trip, it also brings in every event the server sent us before it.
  unsigned char byte = 0;
  XChangeProperty(display_, stamp_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 1);
  XEvent event;
  XWindowEvent(display_, stamp_, PropertyChangeMask, &event);
  stampTime_ = event.xproperty.time;
  stampTakenAt_ = std::chrono::steady_clock::now();
  stampTaken_ = true;
}

unsigned long OtherWindows::PostTime() {
  if (!stampTaken_ || std::chrono::steady_clock::now() - stampTakenAt_ > kStampReuse) TakeServerTime();
  return stampTime_;
}

bool OtherWindows::ErrorsSince(unsigned long serial) const {
  // Errors come in request order, so the last one tells; the difference survives a wrap.
  return errorSeen_ && static_cast<long>(lastErrorSerial_ - serial) >= 0;
}

void OtherWindows::TakeEvents() {
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Take(event);
  }
}

void OtherWindows::Take(const XEvent& event) {
  switch (event.type) {
    case PropertyNotify: {
      const XPropertyEvent& property = event.xproperty;
      if (property.window == root_) {
        if (property.atom == clientList_ || property.atom == clientListStacking_) stale_ = true;
        if (property.atom == supportingWmCheck_ || property.atom == supported_) wmActivates_.reset();
      } else if (property.atom == XA_WM_NAME || property.atom == netWmName_) {
        auto followed = followed_.find(property.window);
        if (followed != followed_.end()) {
          followed->second.titleKnown = false;
          stale_ = true;  // a title that comes or goes also changes which windows are candidates
        }
      }
      break;
    }
    case DestroyNotify:
      if (followed_.erase(event.xdestroywindow.window) > 0) stale_ = true;
      break;
    case CreateNotify:
    case ReparentNotify:
    case CirculateNotify:
      if (!fromClientList_) stale_ = true;  // the client list alone says which windows count
      break;
    case ConfigureNotify:
      // A window's own report is about its geometry; its parent's report may be a restacking.
      if (!fromClientList_ && event.xconfigure.event != event.xconfigure.window) stale_ = true;
      break;
    default:
      break;
  }
}

OtherWindows::Followed* OtherWindows::Follow(Window window, FollowedMap& previous) {
  auto kept = previous.extract(window);
  Followed& followed = kept ? followed_.insert(std::move(kept)).position->second : followed_[window];
  if (followed.titleKnown) return &followed;
  unsigned long since = NextRequest(display_);
  // Selected before the title is read, so that a change after the reading is reported.
  if (followed.mask == 0) Select(window, followed, kFollowMask);
  followed.title = Title(display_, window, netWmName_, utf8_);
  followed.titleKnown = true;
  if (ErrorsSince(since)) {
    followed_.erase(window);  // gone meanwhile: nothing we selected on it holds
    return nullptr;
  }
  return &followed;
}

void OtherWindows::Select(Window window, Followed& followed, long mask) {
  if (followed.mask == mask) return;
  XSelectInput(display_, window, mask);
  followed.mask = mask;
}

void OtherWindows::Rebuild() {
  stale_ = false;
  FollowedMap previous;
  previous.swap(followed_);
  candidates_.clear();
  auto add = [&](Window window) {
    if (window == stamp_) return;
    Followed* followed = Follow(window, previous);
    if (followed == nullptr) return;
    Select(window, *followed, kFollowMask);
    if (followed->title) candidates_.push_back({window, FoldTitleCase(TextFromUtf8(*followed->title))});
  };
  std::optional<std::vector<Window>> clients = WindowList(display_, root_, clientListStacking_);
  if (clients) {
    std::reverse(clients->begin(), clients->end());  // the list runs bottom to top
  } else {
    clients = WindowList(display_, root_, clientList_);
  }
  fromClientList_ = clients.has_value();
  if (fromClientList_) {
    for (Window window : *clients) add(window);
  } else {
    // An untitled child of the root is a window manager's frame; a client in it counts when it
    // has a title (one without a title could never be found, so its WM_STATE does not matter).
    std::vector<Window> tops = Children(display_, root_);
    for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
      if (*top == stamp_) continue;
      Followed* followed = Follow(*top, previous);
      if (followed == nullptr) continue;
      if (followed->title) {
        Select(*top, *followed, kFollowMask);
        candidates_.push_back({*top, FoldTitleCase(TextFromUtf8(*followed->title))});
        continue;
      }
      unsigned long since = NextRequest(display_);
      Select(*top, *followed, kFrameMask);  // before its children are read
      std::vector<Window> inner = Children(display_, *top);
      if (ErrorsSince(since)) {
        followed_.erase(*top);
        continue;
      }
      for (auto child = inner.rbegin(); child != inner.rend(); ++child) add(*child);
    }
  }
  // Windows that no longer count: our selection on them would only bring needless events.
  for (const auto& [window, followed] : previous) XSelectInput(display_, window, NoEventMask);
}

Handle OtherWindows::Find(const std::string& titleUtf8) {
  if (!Open()) return 0;
  ErrorScope scope(*this);
  TakeServerTime();
  TakeEvents();
  if (stale_) Rebuild();
  const std::u16string folded = FoldTitleCase(TextFromUtf8(titleUtf8));
  for (const Candidate& candidate : candidates_) {
    if (candidate.foldedTitle == folded) return static_cast<Handle>(candidate.window);
  }
  return 0;
}

int32_t OtherWindows::Post(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (window == 0) return 1;
  if (!Open()) return 0;
  auto target = static_cast<Window>(static_cast<uint32_t>(window));
  ErrorScope scope(*this);
  bool sent = false;
  if (message == kWmKeyDown || message == kWmKeyUp) {
    sent = SendKey(target, message == kWmKeyDown, wParam);
  } else if (message == kWmLButtonDblClk) {
    sent = SendButtons(target, lParam, {true, false, true, false});
  } else if (message == kWmLButtonDown || message == kWmLButtonUp) {
    sent = SendButtons(target, lParam, {message == kWmLButtonDown});
  }
  TakeEvents();  // those that came with the round trips, so that they do not pile up
  return sent ? 1 : 0;
}

bool OtherWindows::SendKey(Window target, bool down, WParam virtualKey) {
  KeySym keysym = KeysymForVirtualKey(virtualKey);
  KeyCode keycode = keysym == 0 ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) return false;
  unsigned long time = PostTime();
  unsigned long since = NextRequest(display_);
  Window child = None;
  int rootX = 0, rootY = 0;
  // A round trip: an error here means the window does not exist.
  XTranslateCoordinates(display_, target, root_, 0, 0, &rootX, &rootY, &child);
  bool sent = !ErrorsSince(since);
  if (sent) {
    XEvent event{};
    XKeyEvent& key = event.xkey;
    key.type = down ? KeyPress : KeyRelease;
    key.display = display_;
    key.window = target;
    key.root = root_;
    key.subwindow = None;
    key.time = time;
    key.x_root = rootX;
    key.y_root = rootY;
    key.state = modifiers_;  // X gives the modifiers as they were before this event
    key.keycode = keycode;
    key.same_screen = True;
    sent = XSendEvent(display_, target, True, down ? KeyPressMask : KeyReleaseMask, &event) != 0;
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
  if (!sent) return false;
  XSync(display_, False);  // the window may have gone between the two requests
  return !ErrorsSince(since);
}

bool OtherWindows::SendButtons(Window target, LParam point, std::initializer_list<bool> presses) {
  // lParam holds the client point as two signed 16-bit halves, x low.
  int x = static_cast<int16_t>(point & 0xFFFF);
  int y = static_cast<int16_t>((point >> 16) & 0xFFFF);
  unsigned long time = PostTime();
  unsigned long since = NextRequest(display_);
  Window child = None;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(display_, target, root_, x, y, &rootX, &rootY, &child);
  if (ErrorsSince(since)) return false;

  bool ok = true;
  unsigned long step = 0;
  for (bool press : presses) {
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display_;
    button.window = target;
    button.root = root_;
    button.subwindow = None;
    button.time = time + step++;  // well inside any double-click time
    button.x = x;
    button.y = y;
    button.x_root = rootX;
    button.y_root = rootY;
    button.state = modifiers_ | (press ? 0 : Button1Mask);
    button.button = Button1;
    button.same_screen = True;
    ok = XSendEvent(display_, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event) != 0 && ok;
  }
  XSync(display_, False);
  return ok && !ErrorsSince(since);
}

// --- The front window and real input -------------------------------------------------------------

bool OtherWindows::FocusIsIn(Window target) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // The focus may be on a window inside the target (a toolkit's own focus window): walk up.
  for (int depth = 0; depth < 16 && focus != None && focus != PointerRoot; ++depth) {
    if (focus == target) return true;
    if (focus == root_) return false;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    focus = parent;
  }
  return false;
}

bool OtherWindows::WindowManagerActivates() {
  if (wmActivates_) return *wmActivates_;
  // A window manager that runs names its own window on the root and on that window itself; what
  // it offers is in _NET_SUPPORTED.
  bool activates = false;
  unsigned long since = NextRequest(display_);
  auto check = WindowList(display_, root_, supportingWmCheck_);
  if (check && !check->empty()) {
    auto own = WindowList(display_, (*check)[0], supportingWmCheck_);
    if (!ErrorsSince(since) && own && !own->empty() && (*own)[0] == (*check)[0]) {
      auto bytes = Property(display_, root_, supported_, XA_ATOM, 32);
      for (size_t i = 0; bytes && i + sizeof(long) <= bytes->size(); i += sizeof(long)) {
        long atom = 0;
        std::memcpy(&atom, bytes->data() + i, sizeof atom);
        activates = activates || static_cast<Atom>(atom) == activeWindow_;
      }
    }
  }
  wmActivates_ = activates;
  return activates;
}

bool OtherWindows::BringToFront(Handle window) {
  if (window == 0 || !Open()) return false;
  auto target = static_cast<Window>(static_cast<uint32_t>(window));
  ErrorScope scope(*this);
  unsigned long since = NextRequest(display_);
  // The window that has the focus already (a button pressed again) is only raised: one round trip.
  if (FocusIsIn(target) && !ErrorsSince(since)) {
    XRaiseWindow(display_, target);
    XFlush(display_);
    return true;
  }
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, target, &attributes) == 0 || ErrorsSince(since)) return false;
  if (WindowManagerActivates()) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = activeWindow_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // the request of a pager: a tool acting for the user
    event.xclient.data.l[1] = static_cast<long>(PostTime());
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display_);
    const auto deadline = std::chrono::steady_clock::now() + kFocusWait;
    for (;;) {
      if (FocusIsIn(target)) {
        TakeEvents();
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      poll(nullptr, 0, 1);
    }
    wmActivates_.reset();  // a manager that has gone leaves its word on the root: ask again next time
    if (XGetWindowAttributes(display_, target, &attributes) == 0) return false;
  }
  // Without a window manager nothing else maps a window: an unmapped one cannot take the focus.
  if (attributes.map_state != IsViewable) return false;
  // A time from before a wait could be older than the last change of the focus, which would make
  // the server ignore the request.
  const unsigned long time = PostTime();
  since = NextRequest(display_);
  XRaiseWindow(display_, target);
  XSetInputFocus(display_, target, RevertToParent, time);
  const bool focused = FocusIsIn(target) && !ErrorsSince(since);  // a round trip: the errors are in
  TakeEvents();
  return focused;
}

bool OtherWindows::HasXTest() {
  if (!xtest_) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor) != 0;
  }
  return *xtest_;
}

KeyCode OtherWindows::KeycodeFor(unsigned long keysym) {
  if (keysym == 0) return 0;
  const auto bound = boundKeys_.find(keysym);
  if (bound != boundKeys_.end()) return bound->second;
  KeyCode keycode = XKeysymToKeycode(display_, keysym);
  if (keycode != 0) return keycode;
  // No key of this keyboard gives the keysym (F13 and up on most layouts): bind it to a keycode
  // that gives nothing, as input tools do. It stays bound, so that a program reading its input
  // later still reads this keysym.
  int first = 0, last = 0;
  XDisplayKeycodes(display_, &first, &last);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(first), last - first + 1, &perCode);
  if (map == nullptr) return 0;
  for (int code = last; code >= first && keycode == 0; --code) {
    bool unused = true;
    for (int i = 0; i < perCode; ++i) unused = unused && map[(code - first) * perCode + i] == NoSymbol;
    if (unused) keycode = static_cast<KeyCode>(code);
  }
  XFree(map);
  if (keycode == 0) return 0;
  KeySym wanted = keysym;
  unsigned long since = NextRequest(display_);
  XChangeKeyboardMapping(display_, keycode, 1, &wanted, 1);
  XSync(display_, False);
  if (ErrorsSince(since)) return 0;
  boundKeys_[keysym] = keycode;
  return keycode;
}

bool OtherWindows::SendKeys(const std::vector<KeyInput>& keys) {
  if (!Open() || !HasXTest()) return false;
  ErrorScope scope(*this);
  std::vector<KeyCode> codes;
  for (const KeyInput& key : keys) {
    KeyCode code = KeycodeFor(KeysymForVirtualKey(key.virtualKey));
    if (code == 0) return false;  // before anything is pressed: no key is left held
    codes.push_back(code);
  }
  unsigned long since = NextRequest(display_);
  for (size_t i = 0; i < keys.size(); ++i) XTestFakeKeyEvent(display_, codes[i], keys[i].down ? True : False, 0);
  XSync(display_, False);
  TakeEvents();
  return !ErrorsSince(since);
}

bool OtherWindows::SendClicks(Handle window, int32_t clicks) {
  if (clicks < 1 || !Open() || !HasXTest()) return false;
  ErrorScope scope(*this);
  unsigned long since = NextRequest(display_);
  if (window != 0) {
    auto target = static_cast<Window>(static_cast<uint32_t>(window));
    Window child = None;
    int rootX = 0, rootY = 0;
    // A round trip: an error here means the window does not exist.
    XTranslateCoordinates(display_, target, root_, 0, 0, &rootX, &rootY, &child);
    if (ErrorsSince(since)) return false;
    XTestFakeMotionEvent(display_, -1, rootX, rootY, 0);
  }
  for (int32_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(display_, Button1, True, 0);
    XTestFakeButtonEvent(display_, Button1, False, 0);
  }
  XSync(display_, False);
  TakeEvents();
  return !ErrorsSince(since);
}

}  // namespace irdesk::linux_backend
