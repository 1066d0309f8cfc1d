// Other programs' top-level windows on the X display: found by title, sent key presses and
// clicks as a posted message would give them, brought to the front, and given real input (XTest).
// Uses a display connection of its own, opened on first use (from DISPLAY), so that nothing here
// disturbs the toolkit's connection.
//
// Lookups are cheap because the connection follows the windows it has looked at: it selects
// structure and property events on the root and on every window whose title it keeps, so that a
// lookup only re-reads what those events say has changed. Each lookup still makes one round trip
// first, which brings in every event of a change the server made before the lookup began.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os.h"

namespace irdesk::linux_backend {

// The X keysym for a Windows virtual-key code (letters, digits, arrows, modifiers with the Windows
// key as Super, the common editing keys, F1-F24, the media and volume keys), or 0 for a code
// without one.
unsigned long KeysymForVirtualKey(WParam virtualKey);

class OtherWindows {
 public:
  OtherWindows() = default;
  ~OtherWindows();
  OtherWindows(const OtherWindows&) = delete;
  OtherWindows& operator=(const OtherWindows&) = delete;

  // The top-level window whose title (_NET_WM_NAME, else WM_NAME) is titleUtf8, letter case aside
  // as Windows compares titles (TitlesMatch), topmost first, as the display is when the call is
  // made: from the window manager's client list when it keeps one, else from the window tree
  // (root's children, and their children when a frame holds the client). 0 when there is none or
  // no display.
  Handle Find(const std::string& titleUtf8);

  // kWmKeyDown / kWmKeyUp (wParam a virtual-key code): a KeyPress / KeyRelease of the key's
  // keycode, whose state holds the modifiers (Control, Shift, Alt, Super) posted down and not yet
  // up. kWmLButtonDblClk (lParam the client point): two presses and releases of button 1 in quick
  // succession; kWmLButtonDown / kWmLButtonUp: one press / release of button 1 there. Events are sent with XSendEvent and carry the server's time: the one that the
  // lookup or post just before (at most kStampReuse ago) took, else a fresh one. Non-zero when
  // sent; 0 for another message, a key without a keysym, a window that does not exist or no
  // display. Window 0 is the posting thread's own queue, where nothing handles the message: it
  // gives non-zero and does nothing, as on Windows.
  int32_t Post(Handle window, uint32_t message, WParam wParam, LParam lParam);

  // Raises the window and gives it the input focus: through the window manager
  // (_NET_ACTIVE_WINDOW, as a pager asks for it) when one runs that offers it, and waits up to
  // kFocusWait for it to act; else, or when it did not, itself (XRaiseWindow, XSetInputFocus).
  // A window that has the focus already is only raised. True when the focus is in the window as
  // the call returns.
  bool BringToFront(Handle window);
  // The keys pressed and released in order through XTest, as the keyboard would give them to
  // whatever has the focus. A keysym that no keycode gives is bound to a free keycode first,
  // which stays bound for the life of this object. False, nothing sent, for a code without a
  // keysym, no free keycode, no XTest or no display.
  bool SendKeys(const std::vector<KeyInput>& keys);
  // clicks presses and releases of button 1 through XTest: the pointer first moved to the
  // window's origin (window not 0), else where it is.
  bool SendClicks(Handle window, int32_t clicks);

 private:
  static constexpr std::chrono::milliseconds kFocusWait{200};
  // The posts of one message follow its lookup within microseconds; they share its time.
  static constexpr std::chrono::milliseconds kStampReuse{5};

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
  class ErrorScope;

  static int OnXError(Display* display, XErrorEvent* error);
  bool Open();
  void TakeServerTime();
  unsigned long PostTime();
  bool ErrorsSince(unsigned long serial) const;
  void TakeEvents();
  void Take(const XEvent& event);
  void Rebuild();
  Followed* Follow(Window window, FollowedMap& previous);
  void Select(Window window, Followed& followed, long mask);
  bool SendKey(Window target, bool down, WParam virtualKey);
  bool SendButtons(Window target, LParam point, std::initializer_list<bool> presses);
  bool FocusIsIn(Window target);
  bool WindowManagerActivates();
  bool HasXTest();
  KeyCode KeycodeFor(unsigned long keysym);

  Display* display_ = nullptr;
  bool opened_ = false;
  Window root_ = 0;
  Window stamp_ = 0;  // our own unmapped window, whose property changes give the server time
  Atom utf8_ = 0, netWmName_ = 0, clientList_ = 0, clientListStacking_ = 0;
  Atom supportingWmCheck_ = 0, supported_ = 0, activeWindow_ = 0;
  unsigned int modifiers_ = 0;

  std::optional<bool> wmActivates_;  // unknown until asked; forgotten when the root's say changes
  std::optional<bool> xtest_;
  std::unordered_map<unsigned long, KeyCode> boundKeys_;  // keysyms we bound to free keycodes

  unsigned long stampTime_ = 0;
  std::chrono::steady_clock::time_point stampTakenAt_{};
  bool stampTaken_ = false;

  bool errorSeen_ = false;
  unsigned long lastErrorSerial_ = 0;

  bool stale_ = true;            // candidates_ may no longer be what the display holds
  bool fromClientList_ = false;  // candidates_ came from the window manager's list
  FollowedMap followed_;
  std::vector<Candidate> candidates_;  // the titled top-level windows, topmost first
};

}  // namespace irdesk::linux_backend
