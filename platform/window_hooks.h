// What reaches the main window's procedure: its replacement and calling (the hook), the thread
// timer, and the registration for device-interface arrivals.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace irdesk {

class WindowHooks {
 public:
  virtual ~WindowHooks() = default;

  virtual LParam GetWindowLongA(Handle window, int32_t index) = 0;                // kGwlWndProc: the procedure
  virtual LParam SetWindowLongA(Handle window, int32_t index, LParam value) = 0;  // returns the old one
  virtual LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) = 0;
  // A thread timer when window is 0: returns a new id (0 on failure); callback runs from the pump.
  virtual uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) = 0;
  virtual int32_t KillTimer(Handle window, uintptr_t id) = 0;
  // filter is a DEV_BROADCAST_DEVICEINTERFACE_A record of filterSize bytes. Returns the
  // registration or 0. Arrivals then reach the window procedure as kWmDeviceChange with
  // kDbtDeviceArrival and lParam the address of the arrival record.
  virtual Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                             uint32_t flags) = 0;
  virtual int32_t UnregisterDeviceNotification(Handle registration) = 0;
};

}  // namespace irdesk
