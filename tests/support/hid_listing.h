// The HID interfaces a backend lists, read the way the receiver's device opening reads them
// (class devices, enumeration, the size query, the detail query, destroy).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os.h"

namespace irdesk::test_support {

// The interface paths in enumeration order. When `broken` is given, it receives the first step
// that did not keep its Windows contract (empty when every step did); an interface whose size
// query breaks it is left out.
inline std::vector<std::string> ListHidInterfacePaths(OsServices& os, std::string* broken = nullptr) {
  constexpr uint32_t kInterfaceDataSize = 28;  // SP_DEVICE_INTERFACE_DATA on the 32-bit build
  constexpr uint32_t kDetailCbSize = 5;        // SP_DEVICE_INTERFACE_DETAIL_DATA_A
  auto fault = [broken](const std::string& what) {
    if (broken != nullptr && broken->empty()) *broken = what;
  };
  if (broken != nullptr) broken->clear();
  Guid hid;
  os.kernel.HidD_GetHidGuid(&hid);
  const Handle set = os.kernel.SetupDiGetClassDevsA(&hid, kDigcfPresent | kDigcfDeviceInterface);
  std::vector<std::string> paths;
  if (set == kInvalidHandle) {
    fault("SetupDiGetClassDevsA gave no device information set");
    return paths;
  }
  for (uint32_t index = 0;; ++index) {
    DeviceInterfaceData data;
    data.cbSize = kInterfaceDataSize;
    if (os.kernel.SetupDiEnumDeviceInterfaces(set, &hid, index, &data) == 0) break;
    uint32_t required = 0;
    if (os.kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &required) != 0) {
      fault("the size query of interface " + std::to_string(index) + " succeeded");
    }
    if (required < kDetailCbSize || required > 65536) {
      fault("the size query of interface " + std::to_string(index) + " gave " + std::to_string(required));
      continue;
    }
    std::vector<uint8_t> detail(required + 1, 0);
    std::memcpy(detail.data(), &kDetailCbSize, 4);
    if (os.kernel.SetupDiGetDeviceInterfaceDetailA(set, &data, detail.data(), required, &required) == 0) {
      fault("the detail query of interface " + std::to_string(index) + " failed");
      continue;
    }
    paths.emplace_back(reinterpret_cast<const char*>(detail.data() + 4));
  }
  if (os.kernel.SetupDiDestroyDeviceInfoList(set) == 0) fault("SetupDiDestroyDeviceInfoList failed");
  return paths;
}

}  // namespace irdesk::test_support
