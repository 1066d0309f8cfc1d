// HID discovery for the Windows kernel objects: SetupDi and HidD forwarded, with irsim's pipe
// listed after the real interfaces of the HID class when IRDESK_SIMULATOR names a served pipe.
//
// The caller's DeviceInterfaceData carries this object's index of the interface in Reserved, not
// setupapi's internal pointer: the real records stay here, so a record the caller has changed can
// never hand setupapi a wild pointer.
#pragma once

#include "platform/win32/windows_api.h"

#include <setupapi.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel_objects.h"

namespace irdesk::win32 {

static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA), "SP_DEVICE_INTERFACE_DATA");

class HidDiscovery {
 public:
  // The calls of KernelObjects of the same names.
  void HidD_GetHidGuid(Guid* guid);
  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags);
  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data);
  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize);
  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet);
  // For a connection to irsim, the receiver's attributes.
  int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes);

  // The file handle is a connection to irsim (CreateFileA opened the listed pipe), until it is
  // forgotten as it is closed.
  void AddSimulatorConnection(Handle handle) { simulatorHandles_.insert(handle); }
  void ForgetHandle(Handle handle) { simulatorHandles_.erase(handle); }

 private:
  // One device information set and what has been listed from it.
  struct DeviceSet {
    bool hidInterfaces = false;  // opened for the HID interface class: the simulator may be listed
    bool enumerated = false;
    GUID enumeratedClass = {};
    std::vector<SP_DEVICE_INTERFACE_DATA> interfaces;  // the real ones; index = member index
    std::string simulatorPath;                         // listed after them when not empty
  };
  void EnumerateOnce(Handle setHandle, DeviceSet& set, const GUID& classGuid);

  std::unordered_map<Handle, DeviceSet> deviceSets_;
  std::unordered_set<Handle> simulatorHandles_;  // connections to irsim: HidD_GetAttributes answers for them
};

}  // namespace irdesk::win32
