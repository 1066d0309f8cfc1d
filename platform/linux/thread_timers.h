// The timers of SetTimer: thread timers (window 0) and the main window's, falling due on a grid of
// 16 milliseconds, as Windows' timers fall due on its clock tick (about 15.6 ms): timers of the
// same period then fire in one wake-up instead of one each. A timer ticks at most once per period,
// however late the pump comes: no burst after a long callback.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/types.h"

namespace irdesk::linux_backend {

class ThreadTimers {
 public:
  // Sets the timer (period clamped to 10 ms .. 0x7FFFFFFF ms) and returns its id. A thread timer
  // (window 0) gets a new id unless id names one of the thread's timers, which is then replaced; a
  // window timer keeps its id and replaces the window's timer of that id.
  uintptr_t Set(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback);
  // False when there is no such timer.
  bool Kill(Handle window, uintptr_t id);
  // When the next timer falls due (NowMs), or UINT64_MAX when there is none.
  uint64_t NextDue() const;
  // Runs every timer that is due: its callback, or withoutCallback(window, id) for a timer without
  // one. A callback may set or kill timers; one killed or set anew by an earlier callback of the
  // same pass does not fire.
  void FireDue(FunctionRef<void(Handle window, uintptr_t id)> withoutCallback);

 private:
  struct Timer {
    Handle window;
    uintptr_t id;
    uint32_t period;
    uint64_t due;
    WndProc callback;
  };
  std::vector<Timer>::iterator Find(Handle window, uintptr_t id);
  uintptr_t NewThreadTimerId();

  std::vector<Timer> timers_;
  std::vector<std::pair<Handle, uintptr_t>> spareDue_;  // FireDue's list, kept for the next pass
  uintptr_t lastTimerId_ = 0;
};

}  // namespace irdesk::linux_backend
