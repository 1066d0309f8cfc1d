/*
 * Forwards device discovery calls to setupapi and hid.dll and keeps a record for the sets it
 * opens, so that irsim's pipe can be listed as one more HID interface. Opening a set creates its
 * record, enumerating takes a snapshot of the interfaces, and the detail call finds an interface
 * again by the index that enumeration left in Reserved. A caller must therefore enumerate a set
 * before it asks for details. Attribute queries don't use the sets: they are answered by file
 * handle.
 */
#include "platform/win32/hid_discovery.h"

#include <cstring>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/win32/irsim_client.h"

extern "C" {
#include <hidsdi.h>
}

namespace irdesk::win32 {
namespace {

// Guid and GUID are separate types of the same layout, so the bytes are copied; the assertion
// stops the build if their sizes ever differ.
GUID ToGuid(const Guid& guid) {
  GUID result;
  static_assert(sizeof result == sizeof guid);
  std::memcpy(&result, &guid, sizeof result);
  return result;
}

GUID HidClass() {
  GUID guid;
  ::HidD_GetHidGuid(&guid);
  return guid;
}

// Leaves cbSize alone, as it is the caller's to set and has been checked before this runs.
void Fill(DeviceInterfaceData& data, const GUID& classGuid, DWORD flags, uint32_t index) {
  std::memcpy(static_cast<void*>(&data.InterfaceClassGuid), &classGuid, sizeof classGuid);
  data.Flags = flags;
  data.Reserved = index;
}

// The path starts right behind the 4-byte cbSize. The structure's sizeof can't serve here, as it
// also counts the one-character array and any padding.
constexpr DWORD kDetailHeader = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

}  // namespace

void HidDiscovery::HidD_GetHidGuid(Guid* guid) {
  GUID hid = HidClass();
  std::memcpy(static_cast<void*>(guid), &hid, sizeof hid);
}

Handle HidDiscovery::SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) {
  GUID guid = classGuid != nullptr ? ToGuid(*classGuid) : GUID{};
  HDEVINFO set = ::SetupDiGetClassDevsA(classGuid != nullptr ? &guid : nullptr, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return kInvalidHandle;
  DeviceSet& entry = deviceSets_[FromWin(set)];
  // A handle value seen before must not bring along the snapshot of an earlier set.
  entry = DeviceSet{};
  entry.hidInterfaces = classGuid != nullptr && IsEqualGUID(guid, HidClass()) && (flags & DIGCF_DEVICEINTERFACE) != 0;
  return FromWin(set);
}

void HidDiscovery::EnumerateOnce(Handle setHandle, DeviceSet& set, const GUID& classGuid) {
  // Repeated calls for the same class share one snapshot, so member indexes stay stable while the
  // caller walks them. Another class replaces the snapshot, and indexes handed out earlier then
  // refer to the new list.
  if (set.enumerated && IsEqualGUID(set.enumeratedClass, classGuid)) return;
  set.enumerated = true;
  set.enumeratedClass = classGuid;
  set.interfaces.clear();
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data = {};
    data.cbSize = sizeof data;
    if (!::SetupDiEnumDeviceInterfaces(ToWin(setHandle), nullptr, &classGuid, index, &data)) break;
    set.interfaces.push_back(data);
  }
  // The pipe is looked for once per snapshot: an irsim started later shows up in a newly opened
  // set, not in this one.
  set.simulatorPath.clear();
  if (set.hidInterfaces && IsEqualGUID(classGuid, HidClass())) {
    std::string path = SimulatorPipePath();
    if (!path.empty() && SimulatorPipeExists(path)) set.simulatorPath = path;
  }
}

int32_t HidDiscovery::SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                                  DeviceInterfaceData* data) {
  auto found = deviceSets_.find(deviceInfoSet);
  if (found == deviceSets_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (classGuid == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return 0;
  }
  DeviceSet& set = found->second;
  EnumerateOnce(deviceInfoSet, set, ToGuid(*classGuid));
  // With three real interfaces, indexes 0 to 2 are real, 3 is the simulator if its pipe was found,
  // and 4 ends the list with ERROR_NO_MORE_ITEMS.
  if (memberIndex < set.interfaces.size()) {
    const SP_DEVICE_INTERFACE_DATA& real = set.interfaces[memberIndex];
    Fill(*data, real.InterfaceClassGuid, real.Flags, memberIndex);
    return 1;
  }
  if (memberIndex == set.interfaces.size() && !set.simulatorPath.empty()) {
    Fill(*data, set.enumeratedClass, SPINT_ACTIVE, memberIndex);
    return 1;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return 0;
}

int32_t HidDiscovery::SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                       uint8_t* detail, uint32_t size, uint32_t* requiredSize) {
  auto found = deviceSets_.find(deviceInfoSet);
  if (found == deviceSets_.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const DeviceSet& set = found->second;
  // Reserved comes back from the caller, so it is checked before it indexes the vector; the value
  // equal to the size is valid for the simulator alone.
  if (data == nullptr || !set.enumerated || data->Reserved > set.interfaces.size() ||
      (data->Reserved == set.interfaces.size() && set.simulatorPath.empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }

  if (data->Reserved < set.interfaces.size()) {
    // A copy, because setupapi takes a non-const record; it holds setupapi's own Reserved value,
    // which the caller never saw.
    SP_DEVICE_INTERFACE_DATA real = set.interfaces[data->Reserved];
    DWORD required = 0;
    BOOL ok = ::SetupDiGetDeviceInterfaceDetailA(ToWin(deviceInfoSet), &real,
                                                 reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(detail), size,
                                                 &required, nullptr);
    DWORD error = GetLastError();
    if (requiredSize != nullptr) *requiredSize = required;
    SetLastError(error);
    return ok ? 1 : 0;
  }

  // The simulator's interface, with setupapi's checks and errors.
  const std::string& path = set.simulatorPath;
  // Header, path and terminating zero: a path of 20 characters needs 4 + 20 + 1 = 25 bytes.
  uint32_t required = kDetailHeader + static_cast<uint32_t>(path.size()) + 1;
  if (requiredSize != nullptr) *requiredSize = required;
  // A null buffer of size 0 is the usual question for the size, answered by requiredSize and
  // ERROR_INSUFFICIENT_BUFFER.
  if (detail == nullptr) {
    SetLastError(size == 0 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_USER_BUFFER);
    return 0;
  }
  DWORD cbSize = 0;
  if (size < kDetailHeader) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return 0;
  }
  // Read only after the size check above has shown that the four bytes are there, and by memcpy
  // because a byte buffer need not be aligned.
  std::memcpy(&cbSize, detail, sizeof cbSize);
  if (cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return 0;
  }
  if (size < required) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(detail + kDetailHeader, path.c_str(), path.size() + 1);
  return 1;
}

int32_t HidDiscovery::SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
  // The record goes together with the set, so later calls with this handle fail with
  // ERROR_INVALID_HANDLE.
  deviceSets_.erase(deviceInfoSet);
  return ::SetupDiDestroyDeviceInfoList(ToWin(deviceInfoSet)) ? 1 : 0;
}

int32_t HidDiscovery::HidD_GetAttributes(Handle device, HiddAttributes* attributes) {
  if (attributes == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // These handles are pipes, not HID devices, so the system could not answer for them.
  if (simulatorHandles_.count(device) != 0) {
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    attributes->VendorID = kReceiverVendorId;
    attributes->ProductID = kReceiverProductId;
    attributes->VersionNumber = 0;
    return 1;
  }
  HIDD_ATTRIBUTES real = {};
  real.Size = sizeof real;
  if (!::HidD_GetAttributes(ToWin(device), &real)) return 0;  // the caller's record stays as it was
  attributes->Size = real.Size;
  attributes->VendorID = real.VendorID;
  attributes->ProductID = real.ProductID;
  attributes->VersionNumber = real.VersionNumber;
  return 1;
}

}  // namespace irdesk::win32
