// WindowHooks over Linux (platform/window_hooks.h): the main window's procedure, which the pump
// calls for the window's timers and for device arrivals; the timers (thread_timers.h); and the
// registrations for device arrivals, whose sources (arrival_watch.h) the event loop polls while
// any registration is open. An arrival is sent to the window (QS_SENDMESSAGE) and delivered by
// the pump.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "platform/linux/arrival_watch.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/linux_program_window.h"
#include "platform/linux/thread_timers.h"
#include "platform/window_hooks.h"

namespace irdesk::linux_backend {

// A registration for device-interface arrivals (RegisterDeviceNotificationA).
struct Registration : Object {
  Handle window = 0;
  bool hidArrivals = false;  // all interface classes, or the HID class
};

class LinuxWindowHooks final : public WindowHooks {
 public:
  LinuxWindowHooks(EventLoop& loop, HandleTable& handles, const LinuxProgramWindow& window);

  LParam GetWindowLongA(Handle window, int32_t index) override;
  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override;
  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override;
  int32_t KillTimer(Handle window, uintptr_t id) override;
  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override;
  int32_t UnregisterDeviceNotification(Handle registration) override;

 private:
  struct QueuedArrival {
    std::weak_ptr<Registration> registration;
    std::string name;
  };

  void FireDueTimers();
  void CollectArrivals();
  void DeliverArrivals();

  HandleTable& handles_;
  const LinuxProgramWindow& window_;
  WndProc windowProc_;
  ThreadTimers timers_;
  ArrivalWatch arrivals_;
  std::deque<QueuedArrival> arrivalQueue_;
};

}  // namespace irdesk::linux_backend
