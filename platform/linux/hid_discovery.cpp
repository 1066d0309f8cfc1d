/*
 * Finds HID interfaces through sysfs and adds the simulator's socket when there is one. Names of
 * the form hidrawN tie the parts together: the listing filters by them, the sysfs lookups accept
 * nothing else, and HidrawNameOfPath recovers them from a device path. Both root folders come from
 * the environment if set there, and are read anew at each call.
 */
#include "platform/linux/hid_discovery.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

#include "platform/linux/profile_file.h"
#include "platform/linux/user_folder.h"

namespace irdesk::linux_backend {
namespace {

std::string EnvironmentOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // Only an absolute path is accepted; an unset, empty or relative value gives the fallback.
  return value != nullptr && value[0] == '/' ? value : fallback;
}

// N of "hidrawN", or -1.
long HidrawNumber(const std::string& name) {
  constexpr std::string_view kPrefix = "hidraw";
  if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
  long number = 0;
  for (size_t i = kPrefix.size(); i < name.size(); ++i) {
    // The limit is tested before each digit is added, so number stays far below overflow however
    // long the name is.
    if (name[i] < '0' || name[i] > '9' || number > 1000000) return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

}  // namespace

std::string SysfsRoot() { return EnvironmentOr("IRDESK_TEST_SYSFS_ROOT", "/sys"); }
std::string DevRoot() { return EnvironmentOr("IRDESK_TEST_DEV_ROOT", "/dev"); }

std::vector<HidInterface> ListHidInterfaces() {
  std::vector<std::pair<long, std::string>> nodes;
  std::string classFolder = SysfsRoot() + "/class/hidraw";
  if (DIR* dir = opendir(classFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      long number = HidrawNumber(name);
      if (number >= 0) nodes.emplace_back(number, name);
    }
    closedir(dir);
  }
  // Sorted by number, not by text, so hidraw2 comes before hidraw10; the simulator is appended
  // after them all.
  std::sort(nodes.begin(), nodes.end());

  std::vector<HidInterface> interfaces;
  std::string devRoot = DevRoot();
  for (const auto& node : nodes) interfaces.push_back({devRoot + "/" + node.second, node.second, false});
  if (auto socket = SimulatorSocketPath()) interfaces.push_back({*socket, "", true});
  return interfaces;
}

std::optional<HidId> SysfsHidId(const std::string& hidrawName) {
  // Checked before the path is built, so a name with a slash or ".." never becomes part of it.
  if (HidrawNumber(hidrawName) < 0) return std::nullopt;
  auto uevent = ReadWholeFile(SysfsRoot() + "/class/hidraw/" + hidrawName + "/device/uevent");
  if (!uevent) return std::nullopt;
  return ParseHidId(*uevent);
}

uint16_t SysfsVersion(const std::string& hidrawName) {
  if (HidrawNumber(hidrawName) < 0) return 0;
  // device is the HID device; two levels up (past the USB interface) lies the USB device.
  auto text = ReadWholeFile(SysfsRoot() + "/class/hidraw/" + hidrawName + "/device/../../bcdDevice");
  if (!text) return 0;
  // The text is hexadecimal without a prefix: "0110" gives 0x0110, and parsing stops at the line's
  // end.
  return static_cast<uint16_t>(std::strtoul(text->c_str(), nullptr, 16));
}

std::string HidrawNameOfPath(const std::string& path) {
  std::string prefix = DevRoot() + "/";
  // Paths outside the device folder, such as the simulator's socket, normally end here with an
  // empty name.
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  std::string name = path.substr(prefix.size());
  return HidrawNumber(name) >= 0 ? name : std::string();
}

}  // namespace irdesk::linux_backend
