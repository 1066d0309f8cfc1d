// The Windows window hooks: the window procedure read, replaced and called (GetWindowLongA,
// SetWindowLongA, CallWindowProcA), thread timers, and the registration for device-interface
// arrivals, which irsim's arrival notice follows too (simulator_arrivals.h).
#pragma once

#include "platform/win32/windows_api.h"

#include "platform/win32/simulator_arrivals.h"
#include "platform/window_hooks.h"

namespace irdesk::win32 {

class Win32WindowHooks final : public WindowHooks {
 public:
  // arrivals holds the registrations in force, for the delivery of irsim's notice.
  explicit Win32WindowHooks(SimulatorArrivals& arrivals) : arrivals_(arrivals) {}
  ~Win32WindowHooks() override;  // ends the registrations still in force
  Win32WindowHooks(const Win32WindowHooks&) = delete;
  Win32WindowHooks& operator=(const Win32WindowHooks&) = delete;

  LParam GetWindowLongA(Handle window, int32_t index) override;
  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override;
  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override;
  int32_t KillTimer(Handle window, uintptr_t id) override;
  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override;
  int32_t UnregisterDeviceNotification(Handle registration) override;

 private:
  SimulatorArrivals& arrivals_;
};

}  // namespace irdesk::win32
