// The HID interfaces that are present: every hidraw node, in the order of its number, and after
// them the simulated receiver when IRDESK_SIMULATOR names one that this user may open.
//
// Tests point the search at a fake tree through IRDESK_TEST_SYSFS_ROOT (in place of /sys) and
// IRDESK_TEST_DEV_ROOT (in place of /dev); the program itself never sets them.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel_objects.h"
#include "platform/linux/hid_parsing.h"

namespace irdesk::linux_backend {

struct HidInterface {
  std::string path;        // what CreateFileA opens: /dev/hidrawN, or the simulator's socket
  std::string hidrawName;  // "hidrawN"; empty for the simulator
  bool simulator = false;
};

std::string SysfsRoot();
std::string DevRoot();

std::vector<HidInterface> ListHidInterfaces();

// The ids that sysfs gives for hidraw node name (from HID_ID of its HID device), or nullopt.
std::optional<HidId> SysfsHidId(const std::string& hidrawName);

// The version (bcdDevice) of the USB device behind hidraw node name; 0 when there is none.
uint16_t SysfsVersion(const std::string& hidrawName);

// Whether two interface classes are the same (the discovery's and the arrival filter's class).
inline bool SameGuid(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

// "hidrawN" when path is DevRoot()/hidrawN, else empty.
std::string HidrawNameOfPath(const std::string& path);

}  // namespace irdesk::linux_backend
