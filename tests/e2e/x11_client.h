// The tests' own X clients on a display the test started (x11_server.h): the window titled "TV"
// that records the input irdesk sends it, and a connection that looks at irdesk's window from
// outside (title, geometry, pixels, close request) as a window manager or a user would.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/x11_server.h"

namespace irdesk::e2e {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const Rect& rect) {
  return out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

// An RGB picture, 3 bytes a pixel, row by row from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  }
};

// Writes `image` as a PNG file (8-bit RGB, stored without compression). False when the file
// cannot be written.
inline bool SavePng(const Image& image, const std::string& path) {
  auto crcTable = [] {
    std::vector<uint32_t> table(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  auto be32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  auto chunk = [&](const char* type, const std::string& data) {
    be32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : body) crc = crcTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
    png += body;
    be32(png, crc ^ 0xFFFFFFFFu);
  };
  std::string header;
  be32(header, static_cast<uint32_t>(image.width));
  be32(header, static_cast<uint32_t>(image.height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  chunk("IHDR", header);

  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');  // filter type: none
    raw.append(reinterpret_cast<const char*>(&image.rgb[static_cast<size_t>(y) * image.width * 3]),
               static_cast<size_t>(image.width) * 3);
  }
  std::string zlib = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t size = std::min<size_t>(65535, raw.size() - at);
    zlib.push_back(at + size == raw.size() ? '\x01' : '\x00');  // a stored block, the last one flagged
    zlib.push_back(static_cast<char>(size & 0xFF));
    zlib.push_back(static_cast<char>(size >> 8));
    zlib.push_back(static_cast<char>(~size & 0xFF));
    zlib.push_back(static_cast<char>((~size >> 8) & 0xFF));
    zlib.append(raw, at, size);
    if (raw.empty()) break;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(zlib, b << 16 | a);
  chunk("IDAT", zlib);
  chunk("IEND", "");
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  return std::fclose(file) == 0 && ok;
}

namespace x11_detail {

// The windows looked at belong to another program and may go at any moment: errors are expected
// and each call checks its own result, so none of them ends the test.
inline int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Runs `handle` for every event of `display` until it returns true or `limit` has passed.
inline bool PumpUntil(Display* display, const std::function<bool(XEvent&)>& handle, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (handle(event)) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{ConnectionNumber(display), POLLIN, 0};
    poll(&entry, 1, static_cast<int>(left.count()));
  }
}

}  // namespace x11_detail

// A connection of this process to the test's server.
// What a window manager sends when the user clicks a window's close button.
inline void SendWmDelete(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

class XConnection {
 public:
  explicit XConnection(const Xvfb& server) {
    std::string cookie = server.cookie();
    XSetAuthorization(const_cast<char*>(Xvfb::kCookieName), static_cast<int>(sizeof Xvfb::kCookieName - 1),
                      cookie.data(), static_cast<int>(cookie.size()));
    display_ = XOpenDisplay(server.display().c_str());
    XSetErrorHandler(x11_detail::IgnoreError);
  }
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool connected() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom Intern(const char* name) const { return XInternAtom(display_, name, False); }

 private:
  Display* display_ = nullptr;
};

// One key or button event as the TV window received it.
struct InputEvent {
  int type = 0;
  Window window = 0;
  std::string key;  // the keysym's name ("Up", "t", "Control_L"); empty for a button
  unsigned int button = 0;
  unsigned int state = 0;
  int x = 0, y = 0;
  Time time = 0;
  bool sent = false;  // came through XSendEvent
  // When the test read it: sent events carry no server time.
  std::chrono::steady_clock::time_point received;

  // "KeyPress t +Control", "ButtonRelease 1 at 0,0": the kind, the key or button, and the keyboard
  // modifiers of the state (the button bits of a release are X's convention, not shown).
  std::string Text() const {
    static constexpr const char* kModifiers[] = {"Shift", "Lock", "Control", "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
    std::string text = type == KeyPress        ? "KeyPress "
                       : type == KeyRelease    ? "KeyRelease "
                       : type == ButtonPress   ? "ButtonPress "
                       : type == ButtonRelease ? "ButtonRelease "
                                               : "event " + std::to_string(type) + " ";
    text += key.empty() ? std::to_string(button) + " at " + std::to_string(x) + "," + std::to_string(y) : key;
    for (int bit = 0; bit < 8; ++bit) {
      if ((state & (1u << bit)) != 0) text += std::string(" +") + kModifiers[bit];
    }
    return text;
  }
};

inline std::vector<std::string> Texts(const std::vector<InputEvent>& events) {
  std::vector<std::string> texts;
  for (const InputEvent& event : events) texts.push_back(event.Text());
  return texts;
}

// The top-level window titled "TV" (WM_NAME and _NET_WM_NAME), mapped, on a connection of its own,
// recording every key and button event that reaches it.
class TvWindow {
 public:
  explicit TvWindow(const Xvfb& server, const std::string& title = "TV") : connection_(server) {
    if (!connection_.connected()) return;
    Display* display = connection_.display();
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x204060;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask;
    window_ = XCreateWindow(display, connection_.root(), 700, 100, 320, 240, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window_, title.c_str());
    // Its program is the test's, as a window manager's tools would find it.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display, window_, connection_.Intern("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(display, window_, connection_.Intern("_NET_WM_NAME"), connection_.Intern("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XMapWindow(display, window_);
    XSync(display, False);
  }

  Window window() const { return window_; }

  // The key and button events received, waiting up to `limit` until there are `count` of them
  // (fewer when they did not come in time; more when more had already arrived).
  std::vector<InputEvent> Await(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::vector<InputEvent> events;
    Display* display = connection_.display();
    auto take = [&](XEvent& event) {
      if (event.type == KeyPress || event.type == KeyRelease) {
        InputEvent input;
        input.type = event.type;
        input.window = event.xkey.window;
        KeySym keysym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
        const char* name = keysym != NoSymbol ? XKeysymToString(keysym) : nullptr;
        input.key = name != nullptr ? name : "keycode " + std::to_string(event.xkey.keycode);
        input.state = event.xkey.state;
        input.time = event.xkey.time;
        input.sent = event.xkey.send_event != 0;
        events.push_back(input);
      } else if (event.type == ButtonPress || event.type == ButtonRelease) {
        InputEvent input;
        input.type = event.type;
        input.window = event.xbutton.window;
        input.button = event.xbutton.button;
        input.state = event.xbutton.state;
        input.x = event.xbutton.x;
        input.y = event.xbutton.y;
        input.time = event.xbutton.time;
        input.sent = event.xbutton.send_event != 0;
        events.push_back(input);
      }
      if (!events.empty() && events.back().received == std::chrono::steady_clock::time_point{}) {
        events.back().received = std::chrono::steady_clock::now();
      }
      return events.size() >= count && XPending(display) == 0;
    };
    if (count == 0) {
      // Everything that comes within the limit.
      x11_detail::PumpUntil(
          display,
          [&](XEvent& event) {
            take(event);
            return false;
          },
          limit);
    } else {
      x11_detail::PumpUntil(display, take, limit);
    }
    return events;
  }

  // Everything that arrives within `limit`.
  std::vector<InputEvent> Collect(std::chrono::milliseconds limit) { return Await(0, limit); }

 private:
  XConnection connection_;
  Window window_ = 0;
};

// Looks at irdesk's window from outside, as a window manager or a user would.
class Observer {
 public:
  explicit Observer(const Xvfb& server) : connection_(server) {
    if (!connection_.connected()) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    helper_ = XCreateWindow(display(), connection_.root(), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent,
                            CWEventMask, &attributes);
    XSelectInput(display(), connection_.root(), SubstructureNotifyMask);
    XSync(display(), False);
  }

  bool connected() const { return connection_.connected(); }
  Display* display() const { return connection_.display(); }

  // The mapped top-level window of process `pid` (_NET_WM_PID), waiting up to `limit` for it; 0
  // when there is none. Under a window manager, among the clients it lists (_NET_CLIENT_LIST).
  Window WindowOf(pid_t pid, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    Window found = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    Atom pidAtom = connection_.Intern("_NET_WM_PID");
    for (;;) {
      Window rootReturn = 0, parent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      std::vector<Window> clients;
      if (auto list = Property(connection_.root(), connection_.Intern("_NET_CLIENT_LIST"))) {
        clients.resize(list->size() / sizeof(Window));
        if (!clients.empty()) std::memcpy(clients.data(), list->data(), clients.size() * sizeof(Window));
      } else if (XQueryTree(display(), connection_.root(), &rootReturn, &parent, &children, &count) != 0) {
        clients.assign(children, children + count);
      }
      if (children != nullptr) XFree(children);
      for (size_t i = 0; i < clients.size() && found == 0; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display(), clients[i], &attributes) == 0 || attributes.map_state != IsViewable) {
          continue;
        }
        auto value = Property(clients[i], pidAtom);
        long owner = 0;
        if (value && value->size() >= sizeof owner) std::memcpy(&owner, value->data(), sizeof owner);
        if (owner == static_cast<long>(pid)) found = clients[i];
      }
      if (found != 0 || std::chrono::steady_clock::now() > deadline) return found;
      poll(nullptr, 0, 10);
    }
  }

  // The bytes of a text property (WM_NAME, _NET_WM_NAME), or nothing when the window has none.
  std::optional<std::string> Text(Window window, const char* name) {
    auto bytes = Property(window, connection_.Intern(name));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  bool Exists(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display(), window, &attributes) != 0;
  }

  // Position on the screen and size of the window; nothing when it does not exist. Without a
  // window manager there is no frame: this is also the outer placement.
  std::optional<Rect> Geometry(Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(), window, &attributes) == 0) return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display(), window, connection_.root(), 0, 0, &x, &y, &child);
    return Rect{x, y, attributes.width, attributes.height};
  }

  void MoveResize(Window window, const Rect& rect) {
    XMoveResizeWindow(display(), window, rect.x, rect.y, static_cast<unsigned>(rect.width),
                      static_cast<unsigned>(rect.height));
    XSync(display(), False);
  }

  void RequestClose(Window window) { SendWmDelete(display(), window); }

  // The window's pixels; an empty image when it cannot be read.
  Image Capture(Window window) {
    Image image;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(), window, &attributes) == 0) return image;
    XImage* pixels = XGetImage(display(), window, 0, 0, static_cast<unsigned>(attributes.width),
                               static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (pixels == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.reserve(static_cast<size_t>(image.width) * image.height * 3);
    auto channel = [](unsigned long pixel, unsigned long mask) {
      if (mask == 0) return uint8_t{0};
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
      return static_cast<uint8_t>(value * 255 / top);
    };
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        unsigned long pixel = XGetPixel(pixels, x, y);
        image.rgb.push_back(channel(pixel, pixels->red_mask));
        image.rgb.push_back(channel(pixel, pixels->green_mask));
        image.rgb.push_back(channel(pixel, pixels->blue_mask));
      }
    }
    XDestroyImage(pixels);
    return image;
  }

  // Whether the program behind `window` still handles its window's events: paints a square of a
  // colour no program draws onto the window, tells the program that the window needs drawing (an
  // Expose, as the server sends when a window is uncovered), and waits up to `limit` for the
  // program to draw over the square. A program that does not process its events leaves it.
  bool RedrawsOnExpose(Window window, std::chrono::milliseconds limit) {
    constexpr unsigned long kMarker = 0xFF00FF;
    constexpr int kX = 20, kY = 20, kSize = 24;
    auto marked = [&] {
      XImage* pixel = XGetImage(display(), window, kX + kSize / 2, kY + kSize / 2, 1, 1, AllPlanes, ZPixmap);
      if (pixel == nullptr) return false;
      bool is = (XGetPixel(pixel, 0, 0) & 0xFFFFFF) == kMarker;
      XDestroyImage(pixel);
      return is;
    };
    // The program may be drawing just then (an earlier Expose): paint again until the square holds.
    bool painted = false;
    for (int attempt = 0; attempt < 20 && !painted; ++attempt) {
      GC gc = XCreateGC(display(), window, 0, nullptr);
      XSetForeground(display(), gc, kMarker);
      XFillRectangle(display(), window, gc, kX, kY, kSize, kSize);
      XFreeGC(display(), gc);
      XSync(display(), False);
      painted = marked();
      if (!painted) poll(nullptr, 0, 10);
    }
    if (!painted) return false;
    XEvent event{};
    event.xexpose.type = Expose;
    event.xexpose.window = window;
    event.xexpose.width = kX + kSize + 10;
    event.xexpose.height = kY + kSize + 10;
    XSendEvent(display(), window, False, ExposureMask, &event);
    XSync(display(), False);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (marked()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      poll(nullptr, 0, 10);
    }
    return true;
  }

  // The text of the log box, as a user gets it by pressing Ctrl+A in it (which selects all of it
  // and makes it the primary selection) and pasting: lines end in LF. Nothing when the program did
  // not offer a selection within `limit` (an empty log offers none).
  std::optional<std::string> LogText(Window window, std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    Display* d = display();
    Atom primary = XA_PRIMARY;
    // Ours first, so that the program's taking it over shows the selection is fresh.
    XSetSelectionOwner(d, primary, helper_, CurrentTime);
    XSetInputFocus(d, window, RevertToParent, CurrentTime);
    KeyCode control = XKeysymToKeycode(d, XK_Control_L), letterA = XKeysymToKeycode(d, XK_a);
    struct Step {
      int type;
      KeyCode key;
      unsigned int state;
    };
    for (Step step : {Step{KeyPress, control, 0}, Step{KeyPress, letterA, ControlMask},
                      Step{KeyRelease, letterA, ControlMask}, Step{KeyRelease, control, ControlMask}}) {
      XEvent event{};
      event.xkey.type = step.type;
      event.xkey.display = d;
      event.xkey.window = window;
      event.xkey.root = connection_.root();
      event.xkey.time = CurrentTime;
      event.xkey.keycode = step.key;
      event.xkey.state = step.state;
      event.xkey.same_screen = True;
      XSendEvent(d, window, True, step.type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XSync(d, False);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (XGetSelectionOwner(d, primary) == helper_) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      poll(nullptr, 0, 5);
    }
    Atom target = connection_.Intern("UTF8_STRING"), into = connection_.Intern("IRDESK_E2E_LOG");
    XConvertSelection(d, primary, target, into, helper_, CurrentTime);
    bool answered = false, converted = false;
    x11_detail::PumpUntil(
        d,
        [&](XEvent& event) {
          if (event.type == MapNotify && event.xmap.event == connection_.root()) ++maps_;
          if (event.type != SelectionNotify || event.xselection.requestor != helper_) return false;
          answered = true;
          converted = event.xselection.property != None;
          return true;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (!answered || !converted) return std::nullopt;
    auto bytes = Property(helper_, into);
    XDeleteProperty(d, helper_, into);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }

  // Takes the window off the screen, as an iconify does where no window manager runs.
  void Unmap(Window window) {
    XUnmapWindow(display(), window);
    XFlush(display());
  }
  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display(), window, &attributes) != 0 && attributes.map_state == IsViewable;
  }

  // Starts counting the top-level windows that get mapped from now on.
  void StartCountingMaps() {
    Drain();
    maps_ = 0;
  }
  // Top-level windows mapped since StartCountingMaps.
  int MapsCounted() {
    Drain();
    return maps_;
  }

 private:
  void Drain() {
    x11_detail::PumpUntil(
        display(),
        [&](XEvent& event) {
          if (event.type == MapNotify && event.xmap.event == connection_.root()) ++maps_;
          return false;
        },
        std::chrono::milliseconds(0));
  }

  std::optional<std::vector<unsigned char>> Property(Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display(), window, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success ||
        type == None) {
      if (data != nullptr) XFree(data);
      return std::nullopt;
    }
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    std::vector<unsigned char> bytes(data, data + count * unit);
    XFree(data);
    return bytes;
  }

  XConnection connection_;
  Window helper_ = 0;
  int maps_ = 0;
};

}  // namespace irdesk::e2e
