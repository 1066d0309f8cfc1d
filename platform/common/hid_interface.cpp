/*
 * Builds a HID interface's name and the binary arrival record that carries such a name.
 */
#include "platform/common/hid_interface.h"

#include <cstdio>
#include <cstring>

namespace irdesk {

static_assert(sizeof(Guid) == 16, "a GUID is copied into arrival records as 16 bytes");

std::string HidInterfaceName(uint16_t vendor, uint16_t product, std::string_view instance, IdSpelling spelling) {
  // A 16-bit id prints as at most four hex digits, so the text takes 17 characters and a NUL.
  char ids[32];
  if (spelling == IdSpelling::kUpperCase) {
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", vendor, product);
  } else {
    std::snprintf(ids, sizeof ids, "Vid_%04x&Pid_%04x", vendor, product);
  }
  std::string name = "\\\\?\\HID#";
  name += ids;
  name += '#';
  name += instance;
  name += '#';
  name += kHidClassGuidText;
  return name;
}

std::vector<uint8_t> HidArrivalRecord(std::string_view name) {
  // The extra zero byte ends the name: 10 characters give 28 + 10 + 1 = 39 bytes, and 39 goes into
  // the size field.
  std::vector<uint8_t> record(kDeviceInterfaceNameOffset + name.size() + 1, 0);
  const auto size = static_cast<uint32_t>(record.size());
  const uint32_t type = kDbtDevtypDeviceInterface;
  std::memcpy(record.data(), &size, 4);
  std::memcpy(record.data() + 4, &type, 4);
  // Bytes 8 to 11 keep their zero fill; the GUID takes 12 to 27, right up to the name.
  std::memcpy(record.data() + 12, &kHidClassGuid, sizeof kHidClassGuid);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!name.empty()) std::memcpy(record.data() + kDeviceInterfaceNameOffset, name.data(), name.size());
  return record;
}

}  // namespace irdesk
