// Where the main window lies and in what state, on a desktop whose window manager frames it: the
// program places the window's outer rectangle, frame included, and reads it back the same way.
//
// Before the window manager has framed the window, the frame is the one it announces
// (_NET_REQUEST_FRAME_EXTENTS) or none; once it has, the rectangle is placed again with the real
// frame, so that the window gets the outer size and position asked for. Until then Rect gives the
// rectangle asked for. The rectangle of the normal state is followed through the display events in
// their order, so that a move the program handles only once the window has been maximised is
// still the move of a normal window.
#pragma once

#include <optional>

#include "platform/linux/twips_scale.h"
#include "platform/linux/window_manager_frames.h"
#include "platform/program_window.h"

namespace irdesk::linux_backend {

class LogWindow;

class WindowPlacement {
 public:
  // What a display event changed of the window's own properties.
  enum class Change { kNone, kFrame, kState };

  // The window, once made (until then the window is in the normal state at no place).
  void Attach(LogWindow* window, TwipsScale scale);

  // Places the window's outer rectangle (twips), with the frame the window manager has reported or
  // announced; before the first showing, the window manager is asked what it announces.
  void Place(float left, float top, float width, float height);
  WindowRect Rect();
  // Rect while the window is in the normal state, else the last rectangle it had in it.
  WindowRect NormalRect();
  WindowState State();

  // Remembers the rectangle of the normal state while the window is in it, both as they are when
  // the program looks (the toolkit asks the server for the geometry).
  void NoteNormal();
  // Places the asked-for rectangle again when the frame turned out other than assumed or the
  // window is not where it was put; gives up after two tries (a window manager that keeps its own
  // idea wins).
  void Settle();
  // The window was moved or sized, whoever did it; settles the program's placement.
  void OnMoved(bool sized);
  // Takes the state as the events so far say it is (unknown while a later change is queued).
  void FollowState();
  // Follows the window's geometry, state and frame through a display event (an XEvent), seen
  // before the toolkit asks the server how things are now.
  Change FollowEvent(const void* event);

 private:
  // An outer rectangle in pixels.
  struct Outer {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Outer&, const Outer&) = default;
  };
  // The frame the window manager reports for the window, if it has.
  std::optional<FrameExtents> ReportedFrame() const;
  // The reported frame, else the announced one, else none.
  FrameExtents CurrentFrame() const;
  void Apply(const Outer& outer, const FrameExtents& frame);
  // What the events so far say of the outer rectangle: the program's placement has settled once
  // it shows the rectangle asked for, and in the normal state it is the normal rectangle.
  void NoteOrderedNormal();
  WindowRect ToTwips(const Outer& outer) const { return scale_.ToTwips(outer.x, outer.y, outer.w, outer.h); }

  LogWindow* window_ = nullptr;
  TwipsScale scale_;
  bool learnedWindowManager_ = false;
  WindowManagerFrames manager_;  // learned once, before the window is first shown
  std::optional<Outer> asked_;   // placed by the program, not yet settled
  FrameExtents assumedFrame_;    // the frame the last placement counted with
  int settleTries_ = 0;
  bool applying_ = false;             // the program itself is moving the window
  std::optional<WindowRect> normal_;  // the last rectangle of the normal state
  // The window as of the display events handled so far (not as the server has it now).
  struct Ordered {
    std::optional<WindowState> state = WindowState::kNormal;  // none: not known at this point
    std::optional<FrameExtents> frame;                        // _NET_FRAME_EXTENTS
    unsigned long frameWindow = 0;                            // the window manager's window that holds ours, if any
    bool frameOnRoot = false;                                 // a child of the root: its events give root positions
    bool frameKnown = false;                                  // an event has told where the frame is
    int frameX = 0, frameY = 0;                               // the root position of the inside of frameWindow
    int x = 0, y = 0;                                         // our window's inside, in the frame (or on the root)
    int w = 0, h = 0;
    bool placed = false;  // a ConfigureNotify has told where the window is
  };
  Ordered ordered_;
};

}  // namespace irdesk::linux_backend
