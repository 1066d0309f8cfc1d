#include "platform/linux/window_manager_frames.h"

#include <FL/x.H>
#include <X11/Xatom.h>
#include <poll.h>

#include <array>
#include <chrono>
#include <vector>

#include "platform/linux/toolkit_properties.h"

namespace irdesk::linux_backend {
namespace {

// How long a window manager that can announce frames may take to answer.
constexpr int kFrameAnswerMs = 250;

// The frame a window manager gives a new top-level window, asked with _NET_REQUEST_FRAME_EXTENTS
// for a window of our own that is never shown; nothing when no answer comes in time. Other events
// stay queued for the toolkit.
std::optional<std::array<long, 4>> AskFrameExtents(Window root) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  Window probe = XCreateWindow(fl_display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWEventMask, &attributes);
  const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(fl_display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(fl_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(fl_display);

  struct Wanted {
    Window window;
    Atom atom;
  } wanted{probe, extents};
  auto matches = [](Display*, XEvent* event, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == w->window && event->xproperty.atom == w->atom;
  };
  std::optional<std::array<long, 4>> frame;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameAnswerMs);
  for (;;) {
    XEvent event;
    if (XCheckIfEvent(fl_display, &event, matches, reinterpret_cast<XPointer>(&wanted))) {
      std::vector<long> values = CardinalProperty(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL);
      if (values.size() == 4) frame = std::array<long, 4>{values[0], values[1], values[2], values[3]};
      break;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{ConnectionNumber(fl_display), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) > 0) XEventsQueued(fl_display, QueuedAfterReading);
  }
  XDestroyWindow(fl_display, probe);
  return frame;
}

}  // namespace

WindowManagerFrames LearnWindowManager() {
  WindowManagerFrames learned;
  const Window root = RootWindow(fl_display, fl_screen);
  std::vector<long> supported;
  {
    QuietErrors quiet;
    // The window manager's own window names itself; a root that names a window gone or another one
    // was left by a window manager that has ended.
    std::vector<long> check = CardinalProperty(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1) return learned;
    std::vector<long> self = CardinalProperty(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (self != check) return learned;
    supported = CardinalProperty(root, "_NET_SUPPORTED", XA_ATOM, 4096);
  }
  learned.reportsFrames = ContainsAtom(supported, "_NET_FRAME_EXTENTS");
  if (learned.reportsFrames && ContainsAtom(supported, "_NET_REQUEST_FRAME_EXTENTS")) {
    if (std::optional<std::array<long, 4>> frame = AskFrameExtents(root)) {
      learned.announced = FrameExtents{static_cast<int>((*frame)[0]), static_cast<int>((*frame)[1]),
                                       static_cast<int>((*frame)[2]), static_cast<int>((*frame)[3])};
    }
  }
  return learned;
}

}  // namespace irdesk::linux_backend
