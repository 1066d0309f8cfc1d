#include "platform/win32/window_hooks.h"

#include <dbt.h>

#include <cstring>
#include <vector>

namespace irdesk::win32 {

Win32WindowHooks::~Win32WindowHooks() {
  for (auto& registration : arrivals_.Registrations()) ::UnregisterDeviceNotification(ToWin(registration.first));
}

LParam Win32WindowHooks::GetWindowLongA(Handle window, int32_t index) {
  return ::GetWindowLongA(ToWindow(window), index);
}

LParam Win32WindowHooks::SetWindowLongA(Handle window, int32_t index, LParam value) {
  return ::SetWindowLongA(ToWindow(window), index, static_cast<LONG>(value));
}

LResult Win32WindowHooks::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam,
                                          LParam lParam) {
  return ::CallWindowProcA(reinterpret_cast<WNDPROC>(previous), ToWindow(window), message, wParam, lParam);
}

uintptr_t Win32WindowHooks::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  // A TIMERPROC takes the same four 32-bit arguments, __stdcall, and its result is ignored; the
  // cast goes through void(*)() as GCC asks for deliberate function pointer casts.
  auto timerProc = reinterpret_cast<TIMERPROC>(reinterpret_cast<void (*)()>(callback));
  return ::SetTimer(ToWindow(window), id, milliseconds, callback != nullptr ? timerProc : nullptr);
}

int32_t Win32WindowHooks::KillTimer(Handle window, uintptr_t id) { return Result(::KillTimer(ToWindow(window), id)); }

Handle Win32WindowHooks::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                                     uint32_t flags) {
  if (filter == nullptr || filterSize < sizeof(DEV_BROADCAST_HDR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The caller's bytes need not be aligned as the record is.
  std::vector<DWORD> aligned((filterSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  std::memcpy(aligned.data(), filter, filterSize);
  HDEVNOTIFY registration =
      ::RegisterDeviceNotificationA(ToWin(window), aligned.data(), DEVICE_NOTIFY_WINDOW_HANDLE | flags);
  if (registration == nullptr) return 0;
  arrivals_.Registered(FromWin(registration), ToWindow(window));
  return FromWin(registration);
}

int32_t Win32WindowHooks::UnregisterDeviceNotification(Handle registration) {
  arrivals_.Unregistered(registration);
  return Result(::UnregisterDeviceNotification(ToWin(registration)));
}

}  // namespace irdesk::win32
