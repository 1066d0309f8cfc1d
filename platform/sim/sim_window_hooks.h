// The window-hooks fake: window longs (the procedure the program hooks in), calls of a previous
// procedure, timers that fire when the test says so, and the registrations for device arrivals.
//
// The windows themselves and their longs are the world's (sim_world.h), since the program's
// window and other programs' windows both have them; SendToWindow is the world's too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_world.h"
#include "platform/window_hooks.h"

namespace irdesk::sim {

struct Timer {
  Handle window = 0;
  uintptr_t id = 0;
  uint32_t milliseconds = 0;
  WndProc callback = nullptr;
};

struct Registration {
  Handle handle = 0;
  Handle window = 0;
  std::vector<uint8_t> filter;
  uint32_t flags = 0;
  bool live = true;
};

class SimWindowHooks : public WindowHooks, public SimFake {
 public:
  explicit SimWindowHooks(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================

  // --- Timers ---
  std::vector<Timer> timers;  // the live ones
  bool failSetTimer = false;
  // Posts the timer's tick as window input: when it runs and the timer is still live, its callback
  // gets (window, kWmTimer, id, tick) (or the window's procedure, when there is no callback).
  void FireTimer(uintptr_t id);
  void FireTimers();  // FireTimer for every live timer

  // --- Device notifications ---
  // Posted as window input: the record of a device-interface arrival with that name
  // (DEV_BROADCAST_DEVICEINTERFACE_A: size 28 + name + NUL, type 5, the HID class GUID) goes to the
  // current procedure of every window with a live registration, as kWmDeviceChange with
  // kDbtDeviceArrival and lParam the record's address.
  void DeliverArrival(const std::string& name);
  // The same with any wParam and record bytes.
  void DeliverDeviceChange(WParam wParam, std::vector<uint8_t> record);
  std::vector<Registration> registrations;
  bool failRegistration = false;

  // ===== WindowHooks ============================================================================
  LParam GetWindowLongA(Handle window, int32_t index) override;
  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override;
  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override;
  int32_t KillTimer(Handle window, uintptr_t id) override;
  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override;
  int32_t UnregisterDeviceNotification(Handle registration) override;

 private:
  Handle nextRegistration_ = 0x30010;
  uintptr_t nextTimerId_ = 1;
};

}  // namespace irdesk::sim
