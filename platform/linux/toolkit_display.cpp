#include "platform/linux/toolkit_display.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace irdesk::linux_backend {
namespace {

constexpr int kToolkitTimeoutMs = 20;  // FLTK's own timeouts while a widget is held: see the constructor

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

ToolkitDisplay::ToolkitDisplay(EventLoop& loop) : headless_(!OpenToolkitDisplay()) {
  if (headless_) return;
  // Xlib reads what the server has sent when it flushes: events come to its queue then.
  loop.AddBeforeLook([this] { FlushRequests(); });
  loop.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) { AddFds(look, fds); },
                       [this](EventLoop::Look look, std::span<const pollfd> polled) { Took(look, polled); }});
  // Windows still to paint are not input: a window that waits for its Expose (one not yet
  // mapped, or minimised) keeps its damage until the Expose comes, which is an event of its
  // own, so counting the damage would make the wait spin meanwhile. The pump paints.
  loop.AddPendingCheck(kQsWindowInput, [] { return XEventsQueued(fl_display, QueuedAlready) > 0; });
  // FLTK runs its own timeouts (scroll-bar repeat, scrolling while dragging) only from its event
  // processing, and only while a widget is held by the mouse; meanwhile the wait wakes the pump
  // often enough for them.
  loop.AddSleepCap(kQsWindowInput, kToolkitTimeoutMs, [] { return Fl::pushed() != nullptr; });
  loop.AddPumpStep(PumpStep::kToolkit, [this] { RunToolkit(); });
}

// XFlush also reads the connection (a system call), so it runs only when requests have been made
// since the last flush; a request that waited for its reply may have brought events with it.
void ToolkitDisplay::FlushRequests() {
  if (XNextRequest(fl_display) == flushedRequest_) return;
  XFlush(fl_display);
  flushedRequest_ = XNextRequest(fl_display);
}

// Events already read, windows to paint, a widget held. The window's widgets set toolkit timeouts
// only while one is held (the text box scrolls while the mouse drags past its edge), so an idle
// pass skips the toolkit.
bool ToolkitDisplay::ToolkitHasWork() const {
  return XEventsQueued(fl_display, QueuedAlready) > 0 || Fl::damage() != 0 || Fl::pushed() != nullptr;
}

void ToolkitDisplay::AddFds(EventLoop::Look look, std::vector<pollfd>& fds) {
  // The pump looks at the display only when the toolkit has nothing to do yet: if it has, it runs
  // and reads the display itself.
  if (look == EventLoop::Look::kPump) {
    toolkitDue_ = ToolkitHasWork();
    if (toolkitDue_) return;
  }
  fds.push_back({ToolkitDisplayFd(), POLLIN, 0});
}

void ToolkitDisplay::Took(EventLoop::Look look, std::span<const pollfd> polled) {
  if (!AnyReady(polled)) return;
  if (look == EventLoop::Look::kWait) {
    XEventsQueued(fl_display, QueuedAfterReading);  // into Xlib's queue, where the wait sees them
  } else {
    toolkitDue_ = true;
  }
}

void ToolkitDisplay::RunToolkit() {
  if (!toolkitDue_) return;
  toolkitDue_ = false;
  Fl::check();  // input, the toolkit's timeouts, painting; it flushes the requests it made
  flushedRequest_ = XNextRequest(fl_display);
}

}  // namespace irdesk::linux_backend
