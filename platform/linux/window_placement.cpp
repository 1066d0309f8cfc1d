#include "platform/linux/window_placement.h"

#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/linux/log_window.h"
#include "platform/linux/toolkit_properties.h"

namespace irdesk::linux_backend {
namespace {

// True when the display's queue already holds a later PropertyNotify of one of the properties of
// the window. A property read answers after every event the server sent before the answer, so
// its value is then that later change's, not the one of the event being handled.
bool LaterChangeQueued(Window window, std::initializer_list<Atom> atoms) {
  struct Look {
    Window window;
    std::initializer_list<Atom> atoms;
    bool found;
  } look{window, atoms, false};
  XEvent unused;
  XCheckIfEvent(
      fl_display, &unused,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* look = reinterpret_cast<Look*>(arg);
        if (e->type == PropertyNotify && e->xproperty.window == look->window &&
            std::find(look->atoms.begin(), look->atoms.end(), e->xproperty.atom) != look->atoms.end()) {
          look->found = true;
        }
        return False;  // looked at, left in the queue
      },
      reinterpret_cast<XPointer>(&look));
  return look.found;
}

}  // namespace

void WindowPlacement::Attach(LogWindow* window, TwipsScale scale) {
  window_ = window;
  scale_ = scale;
}

std::optional<FrameExtents> WindowPlacement::ReportedFrame() const {
  if (!window_ || !window_->shown()) return std::nullopt;
  std::vector<long> extents = CardinalProperty(fl_xid(window_), "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() != 4) return std::nullopt;
  return FrameExtents{static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
                      static_cast<int>(extents[3])};
}

FrameExtents WindowPlacement::CurrentFrame() const {
  if (std::optional<FrameExtents> reported = ReportedFrame()) return *reported;
  return manager_.announced.value_or(FrameExtents{});
}

void WindowPlacement::Apply(const Outer& outer, const FrameExtents& frame) {
  assumedFrame_ = frame;
  // X has no empty windows: the client area keeps at least one pixel.
  int w = std::max(1, outer.w - frame.left - frame.right);
  int h = std::max(1, outer.h - frame.top - frame.bottom);
  // The toolkit asks for static gravity: the position is the client area's, inside the frame.
  applying_ = true;
  window_->Place(outer.x + frame.left, outer.y + frame.top, w, h);
  applying_ = false;
}

void WindowPlacement::Place(float left, float top, float width, float height) {
  // Before the first showing the window manager has not framed the window: only it can say what
  // the frame will be.
  if (!window_->shown() && !learnedWindowManager_) {
    learnedWindowManager_ = true;
    manager_ = LearnWindowManager();
  }
  const Outer outer{scale_.ToPixelsX(left), scale_.ToPixelsY(top), scale_.ToPixelsX(width), scale_.ToPixelsY(height)};
  asked_ = outer;
  settleTries_ = 0;
  Apply(outer, CurrentFrame());
}

void WindowPlacement::Settle() {
  if (!asked_ || !window_ || !window_->shown() || applying_) return;
  std::optional<FrameExtents> reported = ReportedFrame();
  if (!reported && manager_.reportsFrames && window_->visible()) return;  // not framed yet: wait for it
  const FrameExtents frame = reported.value_or(FrameExtents{});
  const Outer now{window_->x() - frame.left, window_->y() - frame.top, window_->w() + frame.left + frame.right,
                  window_->h() + frame.top + frame.bottom};
  if ((frame != assumedFrame_ || now != *asked_) && settleTries_ < 2) {
    ++settleTries_;
    Apply(*asked_, frame);
    return;
  }
  asked_.reset();
}

WindowRect WindowPlacement::Rect() {
  if (asked_) return ToTwips(*asked_);  // still being placed where the program asked
  FrameExtents frame = CurrentFrame();
  return ToTwips({window_->x() - frame.left, window_->y() - frame.top, window_->w() + frame.left + frame.right,
                  window_->h() + frame.top + frame.bottom});
}

void WindowPlacement::NoteNormal() {
  if (State() == WindowState::kNormal) normal_ = Rect();
}

WindowRect WindowPlacement::NormalRect() {
  if (State() == WindowState::kNormal) return Rect();
  return normal_.value_or(Rect());
}

WindowState WindowPlacement::State() {
  if (!window_ || !window_->shown()) return WindowState::kNormal;
  Window xid = fl_xid(window_);
  Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
  std::vector<long> state = CardinalProperty(xid, "WM_STATE", wmState);
  constexpr long kIconicState = 3;
  if (!state.empty() && state[0] == kIconicState) return WindowState::kMinimized;
  std::vector<long> netState = CardinalProperty(xid, "_NET_WM_STATE", XA_ATOM);
  auto has = [&](const char* name) {
    return std::find(netState.begin(), netState.end(), static_cast<long>(XInternAtom(fl_display, name, False))) !=
           netState.end();
  };
  if (has("_NET_WM_STATE_HIDDEN")) return WindowState::kMinimized;
  if (has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")) return WindowState::kMaximized;
  // Unmapped by someone else than the program: a window manager that iconified it.
  if (!window_->visible()) return WindowState::kMinimized;
  return WindowState::kNormal;
}

void WindowPlacement::OnMoved(bool sized) {
  // Sized by someone else before the window manager told of the frame: the user or the window
  // manager has placed the window, and that placement stands.
  if (sized && !applying_ && asked_ && manager_.reportsFrames && !ReportedFrame()) asked_.reset();
  Settle();
}

WindowPlacement::Change WindowPlacement::FollowEvent(const void* event) {
  const auto* x = static_cast<const XEvent*>(event);
  const Window xid = fl_xid(window_);
  const Window root = RootWindow(fl_display, fl_screen);
  if (x->type == ReparentNotify && x->xreparent.window == xid) {
    const XReparentEvent& e = x->xreparent;
    ordered_.frameWindow = e.parent == root ? 0 : e.parent;
    ordered_.frameOnRoot = false;
    ordered_.frameKnown = false;  // until an event of the frame or the window manager tells
    ordered_.x = e.x;
    ordered_.y = e.y;
    if (ordered_.frameWindow != 0) {
      // The frame's own moves come as its ConfigureNotify events.
      QuietErrors quiet;
      XSelectInput(fl_display, e.parent, StructureNotifyMask);
      Window frameRoot = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(fl_display, e.parent, &frameRoot, &parent, &children, &count) != 0) {
        if (children != nullptr) XFree(children);
        ordered_.frameOnRoot = parent == root;
      }
    }
  } else if (x->type == ConfigureNotify && x->xconfigure.window == xid) {
    const XConfigureEvent& e = x->xconfigure;
    ordered_.w = e.width;
    ordered_.h = e.height;
    const int ex = e.x + e.border_width, ey = e.y + e.border_width;
    if (!e.send_event || ordered_.frameWindow == 0) {
      // A real event is in the parent's coordinates: the frame's, or the root's.
      ordered_.x = ex;
      ordered_.y = ey;
    } else {
      // The window manager's synthetic event is in the root's: it places the frame too.
      ordered_.frameX = ex - ordered_.x;
      ordered_.frameY = ey - ordered_.y;
      ordered_.frameKnown = true;
    }
    ordered_.placed = true;
    NoteOrderedNormal();
  } else if (x->type == ConfigureNotify && ordered_.frameWindow != 0 && x->xconfigure.window == ordered_.frameWindow) {
    ordered_.frameX = x->xconfigure.x + x->xconfigure.border_width;
    ordered_.frameY = x->xconfigure.y + x->xconfigure.border_width;
    ordered_.frameKnown = true;
    NoteOrderedNormal();
  } else if (x->type == PropertyNotify && x->xproperty.window == xid) {
    const Atom atom = x->xproperty.atom;
    const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
    const Atom netState = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
    // A value read while a later change of it is queued is that later change's.
    if (atom == extents) {
      std::optional<FrameExtents> reported = ReportedFrame();
      if (reported && !LaterChangeQueued(xid, {extents})) ordered_.frame = reported;
      NoteOrderedNormal();
      return Change::kFrame;
    }
    if (atom == netState || atom == wmState) {
      FollowState();
      return Change::kState;
    }
  }
  return Change::kNone;
}

void WindowPlacement::FollowState() {
  const WindowState state = State();
  const Window xid = fl_xid(window_);
  // With a later change of the state queued, the state at this point is not known: no rectangle
  // is taken for the normal one until that later event.
  if (LaterChangeQueued(
          xid, {XInternAtom(fl_display, "_NET_WM_STATE", False), XInternAtom(fl_display, "WM_STATE", False)})) {
    ordered_.state.reset();
  } else {
    ordered_.state = state;
  }
}

void WindowPlacement::NoteOrderedNormal() {
  if (!ordered_.placed) return;
  int x = ordered_.x, y = ordered_.y;
  if (ordered_.frameWindow != 0) {
    if (!ordered_.frameOnRoot) {
      // A frame inside other windows of the window manager's: only the server can say where it is.
      Window child = 0;
      XTranslateCoordinates(fl_display, fl_xid(window_), RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child);
    } else if (!ordered_.frameKnown) {
      return;
    } else {
      x += ordered_.frameX;
      y += ordered_.frameY;
    }
  }
  if (!ordered_.frame && manager_.reportsFrames) return;  // not framed yet
  const FrameExtents frame = ordered_.frame.value_or(CurrentFrame());
  const Outer outer{x - frame.left, y - frame.top, ordered_.w + frame.left + frame.right,
                    ordered_.h + frame.top + frame.bottom};
  // The program's own placement has come to be at this point of the stream: whatever the window
  // manager or the user does later is theirs, not a placement to make again.
  if (asked_ && frame == assumedFrame_ && outer == *asked_) asked_.reset();
  // While the program's own placement settles, Rect gives what it asked for.
  if (asked_ || ordered_.state != WindowState::kNormal) return;  // also when not known
  normal_ = ToTwips(outer);
}

}  // namespace irdesk::linux_backend
