// The values every platform service shares: text, handles, the Windows message and key codes.
//
// Every service keeps the Windows contract the system relies on: the same arguments, results,
// failure values and order of effects. A handle is a 32-bit value and 0 means none; calls that
// return BOOL return non-zero for success and 0 for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The calling convention of window procedures and timer callbacks.
#if defined(_WIN32)
#define IRDESK_CALLBACK __stdcall
#else
#define IRDESK_CALLBACK
#endif

namespace irdesk {

// Text inside the system is 16-bit characters; the ANSI code page appears only at this boundary.
using Text = std::u16string;

using Handle = int32_t;  // 32-bit; 0 = none
using WParam = uintptr_t;
using LParam = intptr_t;  // wide enough for an address on every build
using LResult = intptr_t;

// A window procedure, and the timer callback (the same shape: window, message, id, time).
using WndProc = LResult(IRDESK_CALLBACK*)(Handle window, uint32_t message, WParam wParam, LParam lParam);

constexpr Handle kInvalidHandle = -1;  // INVALID_HANDLE_VALUE
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int32_t kWaitObject0 = 0;
constexpr int32_t kWaitTimeout = 258;
constexpr int32_t kWaitFailed = -1;

// Window messages and constants.
constexpr uint32_t kWmKeyDown = 0x100;
constexpr uint32_t kWmKeyUp = 0x101;
constexpr uint32_t kWmTimer = 0x113;
constexpr uint32_t kWmLButtonDown = 0x201;
constexpr uint32_t kWmLButtonUp = 0x202;
constexpr uint32_t kWmLButtonDblClk = 0x203;
constexpr uint32_t kWmDeviceChange = 0x219;
constexpr WParam kDbtDeviceArrival = 0x8000;
constexpr uint32_t kDbtDevtypDeviceInterface = 5;
constexpr uint32_t kDeviceNotifyAllInterfaceClasses = 4;
constexpr int32_t kGwlWndProc = -4;
// The wake mask of the read wait: QS_KEY, QS_MOUSEMOVE, QS_MOUSEBUTTON, QS_POSTMESSAGE, QS_TIMER,
// QS_PAINT, QS_SENDMESSAGE and QS_HOTKEY. Not Windows' QS_ALLINPUT (0x4FF), which adds QS_RAWINPUT.
constexpr uint32_t kReadWaitWakeMask = 0xFF;
constexpr WParam kMkLButton = 1;  // wParam of a left-button message: the button is down
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kQsPostMessage = 0x08;  // posted messages; file watches wake such a wait too
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;  // Alt
constexpr uint32_t kVkLWin = 0x5B;  // the Windows key; Super on Linux
constexpr uint32_t kVkLeft = 37;
constexpr uint32_t kVkUp = 38;
constexpr uint32_t kVkRight = 39;
constexpr uint32_t kVkDown = 40;
constexpr int32_t kSwShowNormal = 1;

}  // namespace irdesk
