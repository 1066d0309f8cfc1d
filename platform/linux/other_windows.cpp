#include "platform/linux/other_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace irdesk::linux_backend {
namespace {

bool gXErrorTrapped = false;

int TrapXError(Display*, XErrorEvent*) {
  gXErrorTrapped = true;
  return 0;
}

// Catches the X errors of the calls made while it lives (a window that vanished meanwhile)
// instead of letting Xlib's default handler end the program.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display) : display_(display) {
    XSync(display_, False);
    gXErrorTrapped = false;
    previous_ = XSetErrorHandler(TrapXError);
  }
  ~XErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  bool Failed() {
    XSync(display_, False);
    return gXErrorTrapped;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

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

std::optional<std::vector<Window>> WindowList(Display* display, Window root, const char* name) {
  auto bytes = Property(display, root, XInternAtom(display, name, False), XA_WINDOW, 32);
  if (!bytes) return std::nullopt;
  std::vector<Window> windows(bytes->size() / sizeof(long));
  for (size_t i = 0; i < windows.size(); ++i) {
    long value = 0;
    std::memcpy(&value, bytes->data() + i * sizeof(long), sizeof value);
    windows[i] = static_cast<Window>(value);
  }
  return windows;
}

std::string Latin1ToUtf8(const std::vector<unsigned char>& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

std::optional<std::string> Title(Display* display, Window window) {
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  if (auto name = Property(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8)) {
    return std::string(name->begin(), name->end());
  }
  Atom type = None;
  if (auto name = Property(display, window, XA_WM_NAME, AnyPropertyType, 8, &type)) {
    if (type == XA_STRING) return Latin1ToUtf8(*name);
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
  if (key >= 0x70 && key <= 0x7B) return XK_F1 + (key - 0x70);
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
    default: return 0;
  }
}

OtherWindows::~OtherWindows() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool OtherWindows::Open() {
  if (opened_) return display_ != nullptr;
  opened_ = true;
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || name[0] == '\0') return false;
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) return false;
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  stamp_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                         CopyFromParent, CWEventMask, &attributes);
  return true;
}

unsigned long OtherWindows::ServerTime() {
  // A property change on our own window comes back with the server's timestamp.
  unsigned char byte = 0;
  XChangeProperty(display_, stamp_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 1);
  XEvent event;
  XWindowEvent(display_, stamp_, PropertyChangeMask, &event);
  return event.xproperty.time;
}

Handle OtherWindows::Find(const std::string& titleUtf8) {
  if (!Open()) return 0;
  XErrorTrap trap(display_);  // a window may vanish while it is looked at
  Window root = DefaultRootWindow(display_);
  std::vector<Window> candidates;
  if (auto stacking = WindowList(display_, root, "_NET_CLIENT_LIST_STACKING")) {
    candidates.assign(stacking->rbegin(), stacking->rend());  // the list runs bottom to top
  } else if (auto clients = WindowList(display_, root, "_NET_CLIENT_LIST")) {
    candidates = *clients;
  } else {
    Atom wmState = XInternAtom(display_, "WM_STATE", False);
    std::vector<Window> tops = Children(display_, root);
    for (auto top = tops.rbegin(); top != tops.rend(); ++top) {
      if (Title(display_, *top)) {
        candidates.push_back(*top);
        continue;
      }
      std::vector<Window> inner = Children(display_, *top);  // a frame of a window manager
      for (auto child = inner.rbegin(); child != inner.rend(); ++child) {
        if (Title(display_, *child) || Property(display_, *child, wmState, wmState, 32)) candidates.push_back(*child);
      }
    }
  }
  for (Window window : candidates) {
    if (window == stamp_) continue;
    auto title = Title(display_, window);
    if (title && *title == titleUtf8) return static_cast<Handle>(window);
  }
  return 0;
}

int32_t OtherWindows::Post(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (window == 0) return 1;
  if (!Open()) return 0;
  auto target = static_cast<Window>(static_cast<uint32_t>(window));
  XErrorTrap trap(display_);
  bool sent = false;
  if (message == kWmKeyDown || message == kWmKeyUp) {
    sent = SendKey(target, ServerTime(), message == kWmKeyDown, wParam);
  } else if (message == kWmLButtonDblClk) {
    sent = SendDoubleClick(target, ServerTime(), lParam);
  }
  return sent && !trap.Failed() ? 1 : 0;
}

bool OtherWindows::SendKey(Window target, unsigned long time, bool down, WParam virtualKey) {
  KeySym keysym = KeysymForVirtualKey(virtualKey);
  KeyCode keycode = keysym == 0 ? 0 : XKeysymToKeycode(display_, keysym);
  if (keycode == 0) return false;
  Window root = DefaultRootWindow(display_), child = None;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(display_, target, root, 0, 0, &rootX, &rootY, &child);

  XEvent event{};
  XKeyEvent& key = event.xkey;
  key.type = down ? KeyPress : KeyRelease;
  key.display = display_;
  key.window = target;
  key.root = root;
  key.subwindow = None;
  key.time = time;
  key.x_root = rootX;
  key.y_root = rootY;
  key.state = modifiers_;  // X gives the modifiers as they were before this event
  key.keycode = keycode;
  key.same_screen = True;
  Status status = XSendEvent(display_, target, True, down ? KeyPressMask : KeyReleaseMask, &event);

  unsigned int modifier = keysym == XK_Control_L ? ControlMask
                          : keysym == XK_Shift_L ? ShiftMask
                          : keysym == XK_Alt_L   ? Mod1Mask
                                                 : 0;
  if (down) {
    modifiers_ |= modifier;
  } else {
    modifiers_ &= ~modifier;
  }
  return status != 0;
}

bool OtherWindows::SendDoubleClick(Window target, unsigned long time, LParam point) {
  // lParam holds the client point as two signed 16-bit halves, x low.
  int x = static_cast<int16_t>(point & 0xFFFF);
  int y = static_cast<int16_t>((point >> 16) & 0xFFFF);
  Window root = DefaultRootWindow(display_), child = None;
  int rootX = 0, rootY = 0;
  XTranslateCoordinates(display_, target, root, x, y, &rootX, &rootY, &child);

  bool ok = true;
  for (int i = 0; i < 4; ++i) {
    bool press = i % 2 == 0;
    XEvent event{};
    XButtonEvent& button = event.xbutton;
    button.type = press ? ButtonPress : ButtonRelease;
    button.display = display_;
    button.window = target;
    button.root = root;
    button.subwindow = None;
    button.time = time + static_cast<unsigned long>(i);  // well inside any double-click time
    button.x = x;
    button.y = y;
    button.x_root = rootX;
    button.y_root = rootY;
    button.state = modifiers_ | (press ? 0 : Button1Mask);
    button.button = Button1;
    button.same_screen = True;
    ok = XSendEvent(display_, target, True, press ? ButtonPressMask : ButtonReleaseMask, &event) != 0 && ok;
  }
  return ok;
}

}  // namespace irdesk::linux_backend
