// Other programs' top-level windows found by title, on the connection of other_display.h.
//
// Lookups are cheap because the connection follows the windows it has looked at: it selects
// structure and property events on the root and on every window whose title it keeps, so that a
// lookup only re-reads what those events say has changed. Find still makes one round trip first,
// which brings in every event of a change the server made before the lookup began; FindAsKnown
// takes only the events that have arrived, so that while nothing changes it asks the server
// nothing (the window watch looks every 100 ms).
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/other_display.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

// The title of window in UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 STRING converted); nullopt
// when it has neither.
std::optional<std::string> WindowTitle(Display* display, Window window, const OtherDisplay::Atoms& atoms);

class WindowLookup {
 public:
  // Follows the events that display reads.
  explicit WindowLookup(OtherDisplay& display);
  WindowLookup(const WindowLookup&) = delete;
  WindowLookup& operator=(const WindowLookup&) = delete;

  // The top-level window whose title (_NET_WM_NAME, else WM_NAME) is titleUtf8, letter case aside
  // as Windows compares titles (TitlesMatch), topmost first, as the display is when the call is
  // made: from the window manager's client list when it keeps one, else from the window tree
  // (root's children, and their children when a frame holds the client). 0 when there is none or
  // no display.
  Handle Find(const std::string& titleUtf8);
  // The same from the events that have arrived so far, without a round trip: a change the server
  // has not yet sent shows at a later call. The title comes in its folded case (FoldTitleCase),
  // so that a caller that asks for the same few titles every period folds them once.
  Handle FindAsKnown(const std::u16string& foldedTitle);
  // Whether window is one we follow: its destruction is reported to this connection, so it
  // exists until an event read says otherwise.
  bool Follows(Window window) const { return followed_.count(window) != 0; }

 private:
  // A window whose title is kept: our event selection on it reports every change of its title
  // and its destruction, so the title stays right until such an event says otherwise.
  struct Followed {
    std::optional<std::string> title;
    bool titleKnown = false;
    long mask = 0;  // our event selection on the window
  };
  struct Candidate {
    Window window;
    std::u16string foldedTitle;  // FoldTitleCase of the title
  };
  using FollowedMap = std::unordered_map<Window, Followed>;

  void Take(const XEvent& event);
  Handle FindCandidate(const std::u16string& foldedTitle);
  void Rebuild();
  Followed* Follow(Window window, FollowedMap& previous);
  void Select(Window window, Followed& followed, long mask);

  OtherDisplay& display_;
  size_t watcher_;               // our number for SelectEvents
  bool stale_ = true;            // candidates_ may no longer be what the display holds
  bool fromClientList_ = false;  // candidates_ came from the window manager's list
  FollowedMap followed_;
  std::vector<Candidate> candidates_;  // the titled top-level windows, topmost first
};

}  // namespace irdesk::linux_backend
