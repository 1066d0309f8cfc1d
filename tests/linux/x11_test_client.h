// The Linux backend tests' own connection to the display they run on (scripts/with-xvfb): windows
// of "other programs" that record the keys and clicks reaching them, and, where needed, the part
// of a window manager.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/x11_client.h"
// Xlib's macros (None, Bool, Status) last: they would break GoogleTest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace irdesk::testing {

class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) {}
  ~TestClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;
  // Null when there is no display.
  Display* display() const { return display_; }

  // A mapped top-level window with the title, recording keys and buttons. utf8Title sets
  // _NET_WM_NAME alone; else WM_NAME (Latin-1).
  Window MakeWindow(const std::string& title, bool utf8Title = false, Window parent = 0) {
    return MakeWindowAt(title, 10, 10, utf8Title, parent);
  }
  // The same at x, y of its parent.
  Window MakeWindowAt(const std::string& title, int x, int y, bool utf8Title = false, Window parent = 0) {
    Window window =
        XCreateSimpleWindow(display_, parent != 0 ? parent : DefaultRootWindow(display_), x, y, 200, 100, 0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask);
    if (utf8Title) {
      XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False),
                      XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    } else if (!title.empty()) {
      XStoreName(display_, window, title.c_str());
    }
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
  }

  // The key and button events that reach window within ms.
  std::vector<XEvent> EventsFor(Window window, int ms = 300) {
    std::vector<XEvent> events;
    TakeEvents(window, ms, [&](const XEvent& event) { events.push_back(event); });
    return events;
  }

  // Hands take each key and button event that reaches window within ms, as it is taken from the
  // queue (what it looks up, such as a key's keysym, is then as it was when the event came).
  void TakeEvents(Window window, int ms, const std::function<void(const XEvent&)>& take) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      XSync(display_, False);
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window == window && event.type >= KeyPress && event.type <= ButtonRelease) take(event);
      }
      usleep(10000);
    }
  }

  // The server's time now: a property change on a window of the client's own comes back with it.
  Time ServerTime() {
    if (stamp_ == 0) {
      XSetWindowAttributes attributes{};
      attributes.event_mask = PropertyChangeMask;
      stamp_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
    }
    unsigned char byte = 0;
    XChangeProperty(display_, stamp_, XA_WM_NAME, XA_STRING, 8, PropModeReplace, &byte, 1);
    XEvent event;
    XWindowEvent(display_, stamp_, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  // The window that has the keyboard focus.
  Window Focus() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  }

  void SetAtoms(Window window, const char* property, const std::vector<const char*>& names) {
    std::vector<long> atoms;
    for (const char* name : names) atoms.push_back(static_cast<long>(XInternAtom(display_, name, False)));
    XChangeProperty(display_, window, XInternAtom(display_, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XSync(display_, False);
  }

  void SendClose(Window window) { e2e::SendWmDelete(display_, window); }

 private:
  Display* display_;
  Window stamp_ = 0;  // ServerTime's
};

}  // namespace irdesk::testing
