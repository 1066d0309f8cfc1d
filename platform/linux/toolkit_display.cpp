#include "platform/linux/toolkit_display.h"

#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace irdesk::linux_backend {
namespace {

Display* gToolkitDisplay = nullptr;
bool gToolkitTried = false;

}  // namespace

bool OpenToolkitDisplay() {
  if (!gToolkitTried) {
    gToolkitTried = true;
    const char* name = std::getenv("DISPLAY");
    if (name != nullptr && name[0] != '\0') {
      gToolkitDisplay = XOpenDisplay(nullptr);
      if (gToolkitDisplay != nullptr) {
        fl_open_display(gToolkitDisplay);
      } else {
        std::fprintf(stderr, "irdesk: cannot open display %s; running without a window\n", name);
      }
    }
  }
  return gToolkitDisplay != nullptr;
}

int ToolkitDisplayFd() { return gToolkitDisplay != nullptr ? ConnectionNumber(gToolkitDisplay) : -1; }

}  // namespace irdesk::linux_backend
