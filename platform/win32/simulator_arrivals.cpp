#include "platform/win32/simulator_arrivals.h"

#include <dbt.h>

#include <cstdint>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/win32/irsim_client.h"

namespace irdesk::win32 {

SimulatorArrivals::SimulatorArrivals() : message_(RegisterWindowMessageA(irsim::kArrivalMessage)) {}

void SimulatorArrivals::Deliver(HWND window, WPARAM spelling) {
  if (window == nullptr || !IsWindow(window) || SimulatorPipePath().empty()) return;
  bool registered = false;
  for (const auto& registration : registrations_) registered = registered || registration.second == window;
  if (!registered) return;  // arrivals reach only windows that asked for them
  const IdSpelling ids = spelling == irsim::kUpperCaseIdsParam ? IdSpelling::kUpperCase : IdSpelling::kMixedCase;
  std::vector<uint8_t> record = SimulatorArrivalRecord(ids);
  // Sent like the system's own WM_DEVICECHANGE: straight to the window's current procedure.
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
}

}  // namespace irdesk::win32
