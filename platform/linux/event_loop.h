// The backend's one wait (MsgWaitForMultipleObjects) and one pump (ProcessMessages), which serve
// every source of events: the devices, the display, the sockets, the timers, the file watches, the
// arrivals and the started programs. Each concern registers its sources here once, as it is made;
// the loop knows none of them, so a new source is one more registration.
//
// Everything runs on one thread, and nothing but the backend signals an event (a read that
// completes, fails or is cancelled). So the wait sleeps in poll() on what can change while it
// sleeps, with the next due time as the limit. The read loop calls the wait and the pump for
// every report, so both keep to one system call when nothing else is pending: the wait polls once
// per pass, the pump polls once and its steps make no system call without work. A pump within
// the same millisecond as a poll (the wait's or another pump's) that found nothing on the
// descriptors it would look at does not poll again: a timer tick while nothing happens costs the
// one poll that slept until it, and a report read while the next ones are already there costs its
// receive alone, the sources being looked at once a millisecond.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/types.h"

namespace irdesk::linux_backend {

// Wake-mask bits: QS_TIMER, QS_SENDMESSAGE (device arrival is sent to the window), and with
// kQsPostMessage (types.h) what the pump delivers itself; the others are window input, which comes
// from the display.
constexpr uint32_t kQsTimer = 0x10;
constexpr uint32_t kQsSendMessage = 0x40;
constexpr uint32_t kQsWindowInput = kReadWaitWakeMask & ~(kQsTimer | kQsSendMessage);

// Milliseconds of the monotonic clock (GetTickCount and every due time).
uint64_t NowMs();

// Whether a poll found any of the entries ready.
inline bool AnyReady(std::span<const pollfd> polled) {
  for (const pollfd& entry : polled) {
    if (entry.revents != 0) return true;
  }
  return false;
}

// A callable borrowed for the length of one call: no copy, no allocation (the wait runs for every
// report).
template <class Signature>
class FunctionRef;
template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
  FunctionRef(F&& f)
      : object_(const_cast<void*>(static_cast<const void*>(&f))), call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

// The steps of the pump after its look, in this order: the toolkit's own processing (input, its
// timeouts, painting), the timers, the device arrivals, the sockets, the menu picks, the file
// watches, and last a requested close, after which the window the others serve is gone.
enum class PumpStep { kToolkit, kTimers, kArrivals, kSockets, kMenuPicks, kFileWatches, kCloseRequest };

class EventLoop {
 public:
  // The loop's two looks: the wait's, which may sleep, and the pump's, which never does.
  enum class Look { kWait, kPump };

  // A source of descriptors. add appends what to poll in this look (nothing: nothing of the source
  // can change now); took is then given the same entries with what the poll found (revents 0 where
  // nothing came, and everywhere when the poll failed or found nothing). took only takes in what
  // came: it must not wait or pump (the poll list is shared), and it is called in every look, also
  // for a source that added nothing. Each source takes in only its own descriptors, so the order of
  // the sources does not matter; they are looked at in the order of registration.
  struct Descriptors {
    std::function<void(Look, std::vector<pollfd>&)> add;
    std::function<void(Look, std::span<const pollfd>)> took;
  };

  // The wait's results.
  enum class WaitEnd { kSignalled, kInput, kTimeout };

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // --- Registration: while the backend is made, never from inside a wait or a pump -----------------
  void AddDescriptors(Descriptors source);
  // Input for the wait: pending() says whether input of the kinds of wakeMask waits for the pump.
  // Asked before every sleep; it must not change anything.
  void AddPendingCheck(uint32_t wakeMask, std::function<bool()> pending);
  // A source of due times (the timers): nextDue() is the NowMs at which the next falls due, or
  // UINT64_MAX for none. A wait for wakeMask sleeps no longer, and ends as for input once it is due.
  void AddDueTime(uint32_t wakeMask, std::function<uint64_t()> nextDue);
  // While active(), a wait for wakeMask sleeps at most periodMs at a time, and a sleep that lasted
  // the whole period ends the wait as for input (FLTK's own timeouts run only from its event
  // processing).
  void AddSleepCap(uint32_t wakeMask, int periodMs, std::function<bool()> active);
  // Runs before every look at what is pending: at the start of the pump, and in every pass of the
  // wait after its handles and before the pending checks (the display's requests are sent then).
  void AddBeforeLook(std::function<void()> prepare);
  // One step of the pump after its look, in the order of PumpStep; steps of one place run in the
  // order of registration. A step may run anything, also a wait or a pump of its own.
  void AddPumpStep(PumpStep place, std::function<void()> step);

  // --- The wait and the pump --------------------------------------------------------------------------
  // Waits until signalled() says so (asked first in every pass, before any look, as on Windows the
  // handles come before the message queue), input of wakeMask is pending, or milliseconds
  // (kInfinite: no limit) have passed. One poll per pass: it sleeps until something can end the wait
  // and takes in what has come; a zero time limit still looks once.
  WaitEnd Wait(uint32_t milliseconds, uint32_t wakeMask, FunctionRef<bool()> signalled);
  // One look without sleeping at every source, then every step. The look is over before anything
  // is called that could wait or pump itself. Within the same millisecond as the last poll, when
  // that poll (a wait's or a pump's) found nothing on every descriptor the pump would poll, that
  // poll stands for the look: the sources are handed nothing ready without a system call. What
  // came meanwhile is found by the next wait's poll, or by the next pump in a later millisecond.
  void Pump();

 private:
  struct PendingCheck {
    uint32_t wakeMask;
    std::function<bool()> pending;
  };
  struct DueTime {
    uint32_t wakeMask;
    std::function<uint64_t()> nextDue;
  };
  struct SleepCap {
    uint32_t wakeMask;
    int periodMs;
    std::function<bool()> active;
  };
  struct Step {
    PumpStep place;
    std::function<void()> run;
  };

  bool InputPending(uint32_t wakeMask, uint64_t now) const;
  // Polls every source's descriptors for up to timeoutMs (-1: no limit; 0: a look without sleeping),
  // then hands each source its entries.
  void PollSources(Look look, int timeoutMs);
  // Whether the last poll ended in this millisecond and found nothing on every descriptor of
  // pollFds_ (the same descriptor, polled for at least the same events).
  bool StillQuiet() const;

  std::vector<Descriptors> sources_;
  std::vector<PendingCheck> pendingChecks_;
  std::vector<DueTime> dueTimes_;
  std::vector<SleepCap> sleepCaps_;
  std::vector<std::function<void()>> beforeLook_;
  std::vector<Step> steps_;  // in the order they run
  // What a poll waits on, and each source's part of it, kept between polls so that a pass
  // allocates nothing.
  std::vector<pollfd> pollFds_;
  std::vector<std::pair<size_t, size_t>> parts_;
  // The descriptors the last poll found nothing on, and when it ended.
  std::vector<pollfd> quietFds_;
  uint64_t quietAt_ = 0;
};

}  // namespace irdesk::linux_backend
