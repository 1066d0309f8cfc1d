#include "platform/sim/sim_window_hooks.h"

#include <algorithm>
#include <utility>

#include "platform/common/hid_interface.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;
using detail::Hex;

// ===== Window longs and procedures ===============================================================

LParam SimWindowHooks::GetWindowLongA(Handle window, int32_t index) {
  LParam result = 0;
  if (world.IsWindow(window)) result = world.WindowLong(window, index);
  world.Record("GetWindowLongA", Args(window, index), result);
  return result;
}

LParam SimWindowHooks::SetWindowLongA(Handle window, int32_t index, LParam value) {
  LParam result = 0;
  if (world.IsWindow(window)) result = std::exchange(world.WindowLong(window, index), value);
  world.Record("SetWindowLongA", Args(window, index, value), result);
  return result;
}

LResult SimWindowHooks::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam,
                                        LParam lParam) {
  world.Record("CallWindowProcA", Args(previous, window, Hex{message}, wParam, lParam), 0);
  if (previous == 0) return 0;
  return reinterpret_cast<WndProc>(previous)(window, message, wParam, lParam);
}

// ===== Timers ====================================================================================

uintptr_t SimWindowHooks::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  uintptr_t result = 0;
  if (!failSetTimer && (window == 0 || world.IsWindow(window))) {
    auto existing = std::find_if(timers.begin(), timers.end(),
                                 [&](const Timer& t) { return t.window == window && t.id == id && id != 0; });
    if (existing != timers.end()) {
      existing->milliseconds = milliseconds;
      existing->callback = callback;
      result = id;
    } else {
      // A thread timer gets a new id; a window's timer keeps the one given.
      uintptr_t newId = window == 0 ? nextTimerId_++ : (id != 0 ? id : 1);
      timers.push_back({window, newId, milliseconds, callback});
      result = newId;
    }
  }
  world.Record("SetTimer", Args(window, id, milliseconds, callback != nullptr ? "callback" : "null"),
               static_cast<int64_t>(result));
  return result;
}

int32_t SimWindowHooks::KillTimer(Handle window, uintptr_t id) {
  auto it =
      std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.window == window && t.id == id; });
  int32_t result = 0;
  if (it != timers.end()) {
    timers.erase(it);
    result = 1;
  }
  world.Record("KillTimer", Args(window, id), result);
  return result;
}

void SimWindowHooks::FireTimer(uintptr_t id) {
  world.PostInput([this, id] {
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
    if (it == timers.end()) return;
    Timer timer = *it;
    if (timer.callback != nullptr) {
      timer.callback(timer.window, kWmTimer, timer.id, static_cast<LParam>(world.tick));
    } else {
      world.SendToWindow(timer.window, kWmTimer, timer.id, 0);
    }
  });
}

void SimWindowHooks::FireTimers() {
  for (const Timer& timer : timers) FireTimer(timer.id);
}

// ===== Device notifications ======================================================================

Handle SimWindowHooks::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                                   uint32_t flags) {
  Handle result = 0;
  if (!failRegistration && world.IsWindow(window) && filter != nullptr && filterSize >= 12) {
    result = nextRegistration_;
    nextRegistration_ += 0x10;
    registrations.push_back({result, window, std::vector<uint8_t>(filter, filter + filterSize), flags, true});
  }
  world.Record("RegisterDeviceNotificationA", Args(window, filterSize, flags), result);
  return result;
}

int32_t SimWindowHooks::UnregisterDeviceNotification(Handle registration) {
  int32_t result = 0;
  for (Registration& r : registrations) {
    if (r.handle == registration && r.live) {
      r.live = false;
      result = 1;
    }
  }
  world.Record("UnregisterDeviceNotification", Args(registration), result);
  return result;
}

void SimWindowHooks::DeliverDeviceChange(WParam wParam, std::vector<uint8_t> record) {
  world.PostInput([this, wParam, record = std::move(record)]() mutable {
    std::vector<Handle> windows;
    for (const Registration& r : registrations) {
      if (r.live && std::find(windows.begin(), windows.end(), r.window) == windows.end()) windows.push_back(r.window);
    }
    for (Handle window : windows) {
      std::vector<uint8_t> copy = record;  // each recipient gets its own record, valid during the call
      world.SendToWindow(window, kWmDeviceChange, wParam, reinterpret_cast<LParam>(copy.data()));
    }
  });
}

void SimWindowHooks::DeliverArrival(const std::string& name) {
  DeliverDeviceChange(kDbtDeviceArrival, HidArrivalRecord(name));
}

}  // namespace irdesk::sim
