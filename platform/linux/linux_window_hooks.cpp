/*
 * Feeds one replaceable window procedure with timer messages and device arrivals, all from
 * callbacks the constructor hands to the event loop. Arrivals take two stages: a ready descriptor
 * only queues names, and a later pump step calls the procedure. Registrations live in the shared
 * handle table while queue entries hold them weakly, so a queued arrival does not keep its
 * registration alive.
 */
#include "platform/linux/linux_window_hooks.h"

#include <cstring>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/linux/hid_discovery.h"

namespace irdesk::linux_backend {
namespace {

// Gives windowProc_ a non-null start, so the first SetWindowLongA returns an address that
// CallWindowProcA can chain to.
LResult IRDESK_CALLBACK DefaultWindowProc(Handle, uint32_t, WParam, LParam) { return 0; }

}  // namespace

LinuxWindowHooks::LinuxWindowHooks(EventLoop& loop, HandleTable& handles, const LinuxProgramWindow& window)
    : handles_(handles), window_(window), windowProc_(&DefaultWindowProc) {
  // These callbacks capture this, so the object must stay in place for as long as the loop can run
  // them.
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { arrivals_.AddPollFds(fds); },
                       [this](EventLoop::Look, std::span<const pollfd> polled) {
                         if (AnyReady(polled)) CollectArrivals();
                       }});
  loop.AddDueTime(kQsTimer, [this] { return timers_.NextDue(); });
  // Collected names have already been read from their descriptors, so the queue itself has to
  // report that work is waiting.
  loop.AddPendingCheck(kQsSendMessage, [this] { return !arrivalQueue_.empty(); });
  loop.AddPumpStep(PumpStep::kTimers, [this] { FireDueTimers(); });
  loop.AddPumpStep(PumpStep::kArrivals, [this] { DeliverArrivals(); });
}

LParam LinuxWindowHooks::GetWindowLongA(Handle window, int32_t index) {
  if (!window_.IsMainWindow(window) || index != kGwlWndProc) return 0;
  return reinterpret_cast<LParam>(windowProc_);
}

// A value of 0 is stored too; the timer and arrival paths therefore test windowProc_ for null
// before calling it.
LParam LinuxWindowHooks::SetWindowLongA(Handle window, int32_t index, LParam value) {
  if (!window_.IsMainWindow(window) || index != kGwlWndProc) return 0;
  LParam previous = reinterpret_cast<LParam>(windowProc_);
  windowProc_ = reinterpret_cast<WndProc>(value);
  return previous;
}

LResult LinuxWindowHooks::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam,
                                          LParam lParam) {
  if (previous == 0) return 0;
  return reinterpret_cast<WndProc>(previous)(window, message, wParam, lParam);
}

uintptr_t LinuxWindowHooks::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  // Window 0 passes, for a timer tied to no window.
  if (window != 0 && !window_.IsMainWindow(window)) return 0;
  return timers_.Set(window, id, milliseconds, callback);
}

int32_t LinuxWindowHooks::KillTimer(Handle window, uintptr_t id) { return timers_.Kill(window, id) ? 1 : 0; }

Handle LinuxWindowHooks::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                                     uint32_t flags) {
  constexpr uint32_t kDeviceNotifyServiceHandle = 1;
  constexpr uint32_t kFilterMinimum = 28;  // header and class GUID
  if (!window_.IsMainWindow(window) || filter == nullptr || filterSize < kFilterMinimum ||
      (flags & kDeviceNotifyServiceHandle) != 0) {
    return 0;
  }
  uint32_t size = 0, type = 0;
  std::memcpy(&size, filter, 4);
  std::memcpy(&type, filter + 4, 4);
  // The record's own size must cover the GUID and fit the caller's buffer: with filterSize 32, a
  // size of 28 passes and 40 is refused.
  if (type != kDbtDevtypDeviceInterface || size < kFilterMinimum || size > filterSize) return 0;
  Guid classGuid;
  std::memcpy(&classGuid, filter + 12, sizeof classGuid);
  auto registration = std::make_shared<Registration>();
  registration->window = window;
  // A filter for another class still gets a handle, but CollectArrivals queues nothing for it.
  registration->hidArrivals = (flags & kDeviceNotifyAllInterfaceClasses) != 0 || SameGuid(classGuid, kHidClassGuid);
  arrivals_.Start();
  return handles_.Add(registration);
}

int32_t LinuxWindowHooks::UnregisterDeviceNotification(Handle registration) {
  if (!handles_.Get<Registration>(registration)) return 0;
  handles_.Remove(registration);
  // The watch is shared, so it stops only when the last registration has gone.
  if (handles_.All<Registration>().empty()) {
    arrivals_.Stop();
    arrivalQueue_.clear();
  }
  return 1;
}

void LinuxWindowHooks::FireDueTimers() {
  // A timer of the window without a callback reaches the window's procedure with its own id.
  timers_.FireDue([this](Handle window, uintptr_t id) {
    if (window_.IsMainWindow(window) && windowProc_ != nullptr) windowProc_(window, kWmTimer, id, 0);
  });
}

void LinuxWindowHooks::CollectArrivals() {
  if (!arrivals_.Started()) return;
  std::vector<std::string> names;
  arrivals_.Collect(names);
  if (names.empty()) return;
  auto registrations = handles_.All<Registration>();
  // One entry per name and matching registration: two names and two HID registrations queue four,
  // both entries of the first name ahead of the second's.
  for (const std::string& name : names) {
    for (const auto& registration : registrations) {
      if (registration->hidArrivals) arrivalQueue_.push_back({registration, name});
    }
  }
}

void LinuxWindowHooks::DeliverArrivals() {
  while (!arrivalQueue_.empty()) {
    QueuedArrival arrival = std::move(arrivalQueue_.front());
    // Popped before the call, because the procedure may unregister and so clear the queue. The
    // registration, window and procedure are checked anew for each entry for the same reason.
    arrivalQueue_.pop_front();
    auto registration = arrival.registration.lock();
    if (!registration || !window_.IsMainWindow(registration->window) || windowProc_ == nullptr) continue;
    std::vector<uint8_t> record = HidArrivalRecord(arrival.name);
    // The procedure may run a whole receiver before it returns; the record lives until then.
    windowProc_(registration->window, kWmDeviceChange, kDbtDeviceArrival, reinterpret_cast<LParam>(record.data()));
  }
}

}  // namespace irdesk::linux_backend
