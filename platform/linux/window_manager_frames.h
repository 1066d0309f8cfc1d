// What the window manager tells of the frames it puts around top-level windows: whether it
// reports them (_NET_FRAME_EXTENTS), and the frame it announces for a new window before it has
// framed it (_NET_REQUEST_FRAME_EXTENTS).
#pragma once

#include <optional>

namespace irdesk::linux_backend {

// A frame's widths in pixels, in the order of _NET_FRAME_EXTENTS.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

struct WindowManagerFrames {
  bool reportsFrames = false;             // a window manager that sets _NET_FRAME_EXTENTS runs
  std::optional<FrameExtents> announced;  // its answer to _NET_REQUEST_FRAME_EXTENTS
};

// Asks the window manager of the toolkit's display, if one runs. Waits a moment for the announced
// frame; the other events that come meanwhile stay queued for the toolkit.
WindowManagerFrames LearnWindowManager();

}  // namespace irdesk::linux_backend
