// The receiver as the system sees it: a HID device interface with the receiver's vendor and
// product, named and announced the way Windows names and announces HID interfaces. The Linux
// backend and the simulated receiver give their interfaces the same names and arrival records,
// so that the program's arrival test runs unchanged on all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"

namespace irdesk {

inline constexpr uint16_t kReceiverVendorId = 0x10C4;
inline constexpr uint16_t kReceiverProductId = 0x8253;

// GUID_DEVINTERFACE_HID, the class of every HID device interface.
inline constexpr Guid kHidClassGuid = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
inline constexpr char kHidClassGuidText[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Where the name begins in a DEV_BROADCAST_DEVICEINTERFACE_A record: behind the 12-byte header
// (size, type, reserved) and the class GUID.
inline constexpr size_t kDeviceInterfaceNameOffset = 28;

// How an interface name spells the vendor and product ids.
enum class IdSpelling {
  kMixedCase,  // Vid_vvvv&Pid_pppp, lower-case hex digits
  kUpperCase,  // VID_VVVV&PID_PPPP, as Windows 7 and later spell HID interface names
};

// "\\?\HID#Vid_vvvv&Pid_pppp#INSTANCE#{4d1e55b2-...}" (with kUpperCase
// "\\?\HID#VID_VVVV&PID_PPPP#INSTANCE#{4d1e55b2-...}"), the form in which Windows names a HID
// interface in its arrival notices.
std::string HidInterfaceName(uint16_t vendor, uint16_t product, std::string_view instance,
                             IdSpelling spelling = IdSpelling::kMixedCase);

// The DEV_BROADCAST_DEVICEINTERFACE_A record of the arrival of the HID interface `name`: size,
// kDbtDevtypDeviceInterface, 0, kHidClassGuid, the NUL-ended name.
std::vector<uint8_t> HidArrivalRecord(std::string_view name);

}  // namespace irdesk
