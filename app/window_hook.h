// The main window's message hook: HookProc replaces the window's procedure and is
// also the callback of the 100 ms thread timer. It runs the recogniser's tick step for every
// WM_TIMER and restarts the receiver when the receiver's HID interface arrives; every message is
// then handed on to the procedure it replaced.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

class FrmMain;

// The HID interface path prefix of the receiver, compared without regard to the case of the
// letters A to Z (Windows 7 and later spell it \\?\HID#VID_10C4&PID_8253).
inline constexpr char16_t kReceiverPathPrefix[] = u"\\\\?\\HID#Vid_10c4&Pid_8253";
// Size of the filter record, and the most of an arrival record that the hook copies (the header,
// the class GUID, and 1024 bytes of name).
inline constexpr uint32_t kArrivalFilterSize = 32;
inline constexpr uint32_t kArrivalRecordMax = 1052;

// Registers window for the arrival of device interfaces of every class (flags 4) and stores the
// registration in devNotifyHandle (0 on failure). Returns -1 when registered, else 0.
int16_t RegisterArrival(Handle window, Handle& devNotifyHandle);

// True when the DEV_BROADCAST record at record is a device-interface arrival (type 5) whose
// name, read from at most kArrivalRecordMax bytes of the record, contains kReceiverPathPrefix in
// any case of its letters. record may be null (false).
bool IsReceiverArrival(const uint8_t* record);

// The window procedure and timer callback. WM_TIMER: the tick step. WM_DEVICECHANGE with
// DBT_DEVICEARRIVAL of the receiver: HookForm's StartRead. Then, for every message, returns what
// CallWindowProcA(PrevWndProc, window, message, wParam, lParam) returns.
LResult IRDESK_CALLBACK HookProc(Handle window, uint32_t message, WParam wParam, LParam lParam);

}  // namespace irdesk
