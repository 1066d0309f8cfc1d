// The display connection through which other programs' top-level windows are reached: a
// connection of its own, opened on first use (from DISPLAY), so that nothing done to other
// programs disturbs the toolkit's connection. It catches its own X errors (a window that vanished
// meanwhile), keeps the server's time for the events it sends, and hands every event it reads to
// the pieces that follow the windows (window_lookup.h, front_window.h).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/linux/event_loop.h"

namespace irdesk::linux_backend {

// The property of window when it has the type (or any, AnyPropertyType) and the format: its
// bytes in Xlib's units (a long for each 32-bit value), and its type in *actualTypeOut; nullopt
// when it has none such or cannot be read.
std::optional<std::vector<unsigned char>> WindowProperty(Display* display, Window window, Atom property, Atom type,
                                                         int wantFormat, Atom* actualTypeOut = nullptr);
// The windows listed in the property name of window (_NET_CLIENT_LIST, _NET_SUPPORTING_WM_CHECK),
// or nullopt when it has no such list.
std::optional<std::vector<Window>> WindowList(Display* display, Window window, Atom name);

class OtherDisplay {
 public:
  struct Atoms {
    Atom utf8 = 0, netWmName = 0, clientList = 0, clientListStacking = 0;
    Atom supportingWmCheck = 0, supported = 0, activeWindow = 0;
    Atom netWmPid = 0, wmState = 0;
  };

  // Catches the X errors of this connection while it lives instead of letting Xlib's default
  // handler end the program; other connections' errors go to the handler that was there before.
  // Xlib reads the connection only inside our calls, so an error that arrives late is still
  // caught, by a later scope.
  class ErrorScope {
   public:
    explicit ErrorScope(OtherDisplay& owner);
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

   private:
    OtherDisplay* previousCatching_;
    XErrorHandler previousHandler_;
  };

  OtherDisplay() = default;
  ~OtherDisplay();
  OtherDisplay(const OtherDisplay&) = delete;
  OtherDisplay& operator=(const OtherDisplay&) = delete;

  // Opens the connection the first time; false when there is no display. It selects structure and
  // property events on the root before anything is read, so that no change after the first
  // reading goes unreported.
  bool Open();
  Display* display() const { return display_; }
  Window root() const { return root_; }
  // Our own unmapped window, whose property changes give the server time.
  Window stamp() const { return stamp_; }
  const Atoms& atoms() const { return atoms_; }

  // Whether an error has come for a request at or after serial (NextRequest before the request).
  bool ErrorsSince(unsigned long serial) const;
  // The server's time now, taken with a round trip, which also brings in every event the server
  // sent us before it.
  void TakeServerTime();
  // The time for an event to send, without a round trip once one has been taken: the last one
  // taken, moved on by the milliseconds since it was read, which never runs ahead of the
  // server's clock (a request with a time later than the server's is ignored). A fresh one is
  // taken first when none was, or when the server does not count our own monotonic clock (a
  // remote one, whose clock may drift from ours) and the last is older than kStampTrusted.
  unsigned long PostTime();

  // Called with every event the connection reads (by TakeEvents), in their order. Gives the
  // number by which the watcher selects events (SelectEvents).
  size_t AddEventWatcher(std::function<void(const XEvent&)> watcher);
  // Reads the events already queued and hands them to the watchers, so that they do not pile up.
  void TakeEvents();
  // The same, after reading what the server has sent so far, without waiting for more.
  void TakeArrivedEvents();
  // Makes the connection, once open, one of the loop's sources: what the server sends is read
  // and handed to the watchers as it comes, and a loop's poll
  // that found nothing on it stands for TakeArrivedEvents' own look in the same millisecond, so
  // that the window watch's look after the timer's wait makes no system call.
  void AddToLoop(EventLoop& loop);

  // The events that watcher wants from another client's window, NoEventMask for none. X keeps one
  // selection per client and window, and watchers may follow the same window: the window gets the
  // union of their wishes, so that one watcher's change does not undo another's.
  void SelectEvents(size_t watcher, Window window, long mask);
  // Forgets every wish for a window that an error showed gone, without a request about it. Its
  // destruction, when reported, does the same.
  void ForgetWindow(Window window);

 private:
  // How long a round trip for the server's time looks for the answer before it sleeps on it.
  static constexpr std::chrono::microseconds kStampSpin{200};
  // How long the time of a server on another clock is moved on from one reading.
  static constexpr std::chrono::seconds kStampTrusted{1};

  static int OnXError(Display* display, XErrorEvent* error);
  void TookLook(std::span<const pollfd> polled);

  Display* display_ = nullptr;
  bool opened_ = false;
  unsigned long readAtRequest_ = 0;  // XNextRequest at TakeArrivedEvents' last read
  uint64_t quietAt_ = UINT64_MAX;    // NowMs of the loop's last look that found nothing to read
  Window root_ = 0;
  Window stamp_ = 0;
  Atoms atoms_;
  std::vector<std::function<void(const XEvent&)>> watchers_;
  struct Selection {
    long selected = 0;         // what the server has
    std::vector<long> wishes;  // by watcher
  };
  std::unordered_map<Window, Selection> selections_;

  unsigned long stampTime_ = 0;
  std::chrono::steady_clock::time_point stampTakenAt_{};  // when its reply had been read
  bool stampTaken_ = false;
  bool stampOnOurClock_ = false;  // the server's milliseconds are those of steady_clock

  bool errorSeen_ = false;
  unsigned long lastErrorSerial_ = 0;
};

}  // namespace irdesk::linux_backend
