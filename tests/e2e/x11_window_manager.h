// A window manager on the test's own X server (x11_server.h): openbox, which frames every
// top-level window with a title bar and borders, reports them in _NET_FRAME_EXTENTS, keeps the
// maximised and minimised states, and answers _NET_REQUEST_FRAME_EXTENTS. It reads only its
// installed default configuration; its own files go to the test's folder. Stopped when the object
// goes.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/process.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"

namespace irdesk::e2e {

inline constexpr char kWindowManagerProgram[] = "/usr/bin/openbox";

class WindowManager {
 public:
  static bool Installed() { return access(kWindowManagerProgram, X_OK) == 0; }

  WindowManager(const Xvfb& server, const std::string& folder) : connection_(server) {
    if (!connection_.connected()) {
      error_ = "no connection to the test's display";
      return;
    }
    const std::string home = folder + "/wm-home";
    mkdir(home.c_str(), 0700);
    process_ = std::make_unique<Process>(std::vector<std::string>{kWindowManagerProgram, "--sm-disable"},
                                         std::map<std::string, std::string>{{"DISPLAY", server.display()},
                                                                            {"XAUTHORITY", server.authority()},
                                                                            {"HOME", home},
                                                                            {"XDG_CONFIG_HOME", home + "/config"},
                                                                            {"XDG_CACHE_HOME", home + "/cache"},
                                                                            {"XDG_DATA_HOME", home + "/data"}});
    // Its check window names itself on the root early in its start; it manages windows once it
    // has framed one of ours.
    if (!WaitUntil([&] { return Running(); }, 10000ms) || !FramesAWindow()) {
      error_ = "openbox did not start: " + process_->Stderr();
    }
  }

  bool started() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool Running() {
    Display* d = connection_.display();
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto read = [&](Window window) -> Window {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      Window value = 0;
      if (XGetWindowProperty(d, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
              Success &&
          data != nullptr && count == 1) {
        value = *reinterpret_cast<Window*>(data);
      }
      if (data != nullptr) XFree(data);
      return value;
    };
    Window wm = read(connection_.root());
    return wm != 0 && read(wm) == wm;
  }

  // Maps a window of ours until the window manager frames it: one mapped before it took over the
  // root is not framed (it is mapped again, a new request).
  bool FramesAWindow() {
    Display* d = connection_.display();
    Window probe = XCreateSimpleWindow(d, connection_.root(), 0, 0, 50, 50, 0, 0, 0);
    Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    auto framed = [&] {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      bool has = XGetWindowProperty(d, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                                    &data) == Success &&
                 count == 4;
      if (data != nullptr) XFree(data);
      return has;
    };
    bool done = false;
    for (int attempt = 0; attempt < 50 && !done; ++attempt) {
      XUnmapWindow(d, probe);
      XMapWindow(d, probe);
      XSync(d, False);
      done = WaitUntil(framed, 200ms);
    }
    XDestroyWindow(d, probe);
    XSync(d, False);
    return done;
  }

  XConnection connection_;
  std::unique_ptr<Process> process_;
  std::string error_;
};

}  // namespace irdesk::e2e
