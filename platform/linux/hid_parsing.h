// What Linux tells about HID devices, parsed: the HID_ID line of a sysfs uevent file, whether a
// report descriptor numbers its reports, the device-event messages of the kernel and of udev, and
// the Windows form of a HID interface's name that arrival records carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace irdesk::linux_backend {

struct HidId {
  uint16_t bus = 0;
  uint16_t vendor = 0;
  uint16_t product = 0;
};

// The ids of a "HID_ID=BBBB:VVVVVVVV:PPPPPPPP" line (hex fields, vendor and product cut to their
// low 16 bits) anywhere in a uevent file's text; nullopt when there is no well-formed line.
std::optional<HidId> ParseHidId(std::string_view ueventText);

// True when the report descriptor holds a Report ID item: the device then sends every report
// with its id in front, as hidraw delivers it; otherwise hidraw leaves the id (0) out. Walks the
// items (short and long), so a data byte of the same value is not taken for the item; a
// truncated last item ends the walk.
bool UsesNumberedReports(const uint8_t* descriptor, size_t size);

// Copies one report as it came from hidraw into buffer (at most size bytes) as Windows' ReadFile
// delivers it: with the report id first. hidraw leaves the id out for a device that does not
// number its reports (prependZeroId), and Windows then puts 0 in front. Returns the bytes copied.
uint32_t CopyReport(const uint8_t* report, size_t length, bool prependZeroId, uint8_t* buffer, uint32_t size);

// One device event: "add", "remove", ...; subsystem "hidraw", ...; the sysfs path below /sys;
// the device node's name ("hidraw0" from the kernel, "/dev/hidraw0" from udev), empty when none.
struct Uevent {
  std::string action;
  std::string subsystem;
  std::string devPath;
  std::string devName;
};

// Reads one message of the NETLINK_KOBJECT_UEVENT socket: the kernel's ("add@/devices/...", then
// NUL-ended KEY=VALUE fields) or udev's ("libudev" header, then the fields). nullopt for anything
// else or a message without ACTION and SUBSYSTEM.
std::optional<Uevent> ParseUeventMessage(const uint8_t* bytes, size_t size);

}  // namespace irdesk::linux_backend
