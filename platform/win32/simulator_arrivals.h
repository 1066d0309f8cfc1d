// irsim's arrival notice: the window message irsim posts to announce its receiver, and the windows
// registered for device-interface arrivals, to which the notice is delivered as the system's own
// WM_DEVICECHANGE/DBT_DEVICEARRIVAL. The window hooks keep the registrations here; the message pump
// and the main window's procedure (which sees the notice when a modal box's own loop dispatches it)
// deliver it.
#pragma once

#include "platform/win32/windows_api.h"

#include <unordered_map>

namespace irdesk::win32 {

class SimulatorArrivals {
 public:
  SimulatorArrivals();  // registers the notice's window message
  SimulatorArrivals(const SimulatorArrivals&) = delete;
  SimulatorArrivals& operator=(const SimulatorArrivals&) = delete;

  bool IsNotice(UINT message) const { return message_ != 0 && message == message_; }

  // The registrations of RegisterDeviceNotificationA that are in force, and their windows.
  void Registered(Handle registration, HWND window) { registrations_[registration] = window; }
  void Unregistered(Handle registration) { registrations_.erase(registration); }
  const std::unordered_map<Handle, HWND>& Registrations() const { return registrations_; }

  // irsim's arrival notice for window: sent on as WM_DEVICECHANGE/DBT_DEVICEARRIVAL to the window's
  // current procedure, when arrivals are registered for it and the simulator is in use. spelling is
  // the notice's wParam: irsim::kUpperCaseIdsParam names the interface with upper-case ids.
  void Deliver(HWND window, WPARAM spelling);

 private:
  UINT message_ = 0;
  std::unordered_map<Handle, HWND> registrations_;
};

}  // namespace irdesk::win32
