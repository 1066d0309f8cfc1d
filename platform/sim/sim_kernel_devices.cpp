// The kernel-objects fake: HID discovery over the scripted interfaces, and the devices opened on
// them with their reads and writes.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/common/hid_interface.h"
#include "platform/sim/sim_call_text.h"
#include "platform/sim/sim_kernel_objects.h"

namespace irdesk::sim {

using detail::Args;
using detail::Hex;
using detail::SamePath;
using detail::SecurityText;

// The report starts zeroed and the copy stops at 64 bytes, so a longer list is cut without notice.
// {1, 2} gives 1, 2 and 62 zeros.
Report MakeReport(std::initializer_list<uint8_t> bytes) {
  Report report{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), report.size()), report.begin());
  return report;
}

// ===== The scripted interfaces ===================================================================

size_t SimKernelObjects::AddInterface(HidInterface hid) {
  // The id is the index of the slot. Slots are marked absent but not erased, so the ids held by
  // open devices and information sets stay valid.
  interfaces_.push_back({std::move(hid), true});
  return interfaces_.size() - 1;
}

// The pointer leads into interfaces_, so a later AddInterface may move the slot and leave the
// pointer dangling. Fetch it again after adding.
HidInterface* SimKernelObjects::FindInterface(const std::string& path) {
  for (InterfaceSlot& slot : interfaces_) {
    if (slot.present && SamePath(slot.hid.path, path)) return &slot.hid;
  }
  return nullptr;
}

void SimKernelObjects::RemoveInterface(const std::string& path) {
  for (size_t id = 0; id < interfaces_.size(); ++id) {
    if (!interfaces_[id].present || !SamePath(interfaces_[id].hid.path, path)) continue;
    // Only the mark changes: the open devices keep their handles and still index this slot, and
    // their later calls fail on the mark.
    interfaces_[id].present = false;
    for (const auto& [handle, object] : world.Handles()) {
      auto* device = dynamic_cast<DeviceObject*>(object.get());
      if (device != nullptr && device->interfaceId == id) {
        // Ends the waiting reads with their events signalled, so that a program blocked on one
        // wakes up. This neither adds nor removes handles, so the loop over the table may go on.
        CancelReads(handle, *device, kStatusDeviceNotConnected);
        device->queue.clear();
      }
    }
  }
}

std::vector<Handle> SimKernelObjects::HandlesOf(const std::string& path, bool overlappedOnly) const {
  std::vector<Handle> out;
  for (const auto& [handle, object] : world.Handles()) {
    const auto* device = dynamic_cast<const DeviceObject*>(object.get());
    if (device == nullptr) continue;
    const InterfaceSlot& slot = interfaces_[device->interfaceId];
    // The handles of a removed interface are left out although they are still open, so a report
    // delivered by path does not reach them.
    if (!slot.present || !SamePath(slot.hid.path, path)) continue;
    if (overlappedOnly && (device->flags & kFileFlagOverlapped) == 0) continue;
    out.push_back(handle);
  }
  return out;
}

bool SimKernelObjects::DeliverReport(Handle device, const Report& report) {
  DeviceObject* object = Peek<DeviceObject>(device);
  if (object == nullptr) return false;
  // A device has waiting reads or queued reports, but not both: a report is queued only when no
  // read waits, and ReadFile lets a read wait only when the queue is empty. This keeps the reports
  // in order.
  if (!object->pending.empty()) {
    // Copied out before the pop, which destroys the element at the front.
    PendingRead read = object->pending.front();
    object->pending.pop_front();
    CompleteRead(device, read, &report, kStatusSuccess);
  } else {
    object->queue.push_back(report);
  }
  return true;
}

int SimKernelObjects::DeliverReport(const std::string& path, const Report& report) {
  int delivered = 0;
  for (Handle handle : HandlesOf(path, true)) delivered += DeliverReport(handle, report) ? 1 : 0;
  return delivered;
}

bool SimKernelObjects::HasPendingRead(Handle device) const {
  const DeviceObject* object = Peek<DeviceObject>(device);
  return object != nullptr && !object->pending.empty();
}

size_t SimKernelObjects::QueuedReports(Handle device) const {
  const DeviceObject* object = Peek<DeviceObject>(device);
  return object != nullptr ? object->queue.size() : 0;
}

// ===== HID discovery =============================================================================

void SimKernelObjects::HidD_GetHidGuid(Guid* guid) {
  if (guid != nullptr) *guid = kHidClassGuid;
  world.Record("HidD_GetHidGuid", "", 0);
}

// Takes a snapshot: the set keeps the ids of the interfaces present now, so one added later is
// missing from it and one removed later is still listed. Another class, or flags without
// kDigcfDeviceInterface, gives a valid but empty set.
Handle SimKernelObjects::SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) {
  Handle result = kInvalidHandle;
  bool isHid = classGuid != nullptr && std::memcmp(classGuid, &kHidClassGuid, sizeof(Guid)) == 0;
  if (!failClassDevs) {
    auto set = std::make_shared<InfoSet>();
    // Only present HID interfaces are ever scripted, so the flags only decide whether any is listed.
    if (isHid && (flags & kDigcfDeviceInterface) != 0) {
      for (size_t id = 0; id < interfaces_.size(); ++id) {
        if (interfaces_[id].present) set->interfaceIds.push_back(id);
      }
    }
    result = world.AddHandle(std::move(set));
  }
  world.Record("SetupDiGetClassDevsA", Args(isHid ? "hid" : "other", Hex{flags}), result);
  return result;
}

int32_t SimKernelObjects::SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                                      DeviceInterfaceData* data) {
  int32_t result = 0;
  InfoSet* set = Find<InfoSet>(deviceInfoSet);
  bool isHid = classGuid != nullptr && std::memcmp(classGuid, &kHidClassGuid, sizeof(Guid)) == 0;
  uint32_t cbSize = data != nullptr ? data->cbSize : 0;
  // 28 is the size of the structure in a 32-bit program: 4 for cbSize, 16 for the GUID, 4 each for
  // Flags and Reserved. The caller must set cbSize first. An index past the end returns 0, which
  // ends the caller's enumeration.
  if (set != nullptr && isHid && data != nullptr && cbSize == 28 && memberIndex < set->interfaceIds.size()) {
    data->InterfaceClassGuid = kHidClassGuid;
    data->Flags = 1;  // SPINT_ACTIVE
    // Carries the interface id over to SetupDiGetDeviceInterfaceDetailA. It can differ from
    // memberIndex: if interface 0 was removed before the set was made, member 0 carries id 1.
    data->Reserved = static_cast<uint32_t>(set->interfaceIds[memberIndex]);
    result = 1;
  }
  world.Record("SetupDiEnumDeviceInterfaces", Args(deviceInfoSet, isHid ? "hid" : "other", memberIndex, cbSize),
               result);
  return result;
}

// Serves the usual pair of calls: first no buffer and size 0 to learn the size, then a buffer of
// that size. The first call returns 0 even when it writes the size, so its result alone does not
// tell a failure.
int32_t SimKernelObjects::SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                           uint8_t* detail, uint32_t size, uint32_t* requiredSize) {
  int32_t result = 0;
  InfoSet* set = Find<InfoSet>(deviceInfoSet);
  const HidInterface* hid = nullptr;
  if (set != nullptr && data != nullptr) {
    const auto& ids = set->interfaceIds;
    // The id must belong to this very set. The check also keeps the index into interfaces_ in
    // range when the caller passes data that no enumeration filled in.
    if (std::find(ids.begin(), ids.end(), static_cast<size_t>(data->Reserved)) != ids.end()) {
      hid = &interfaces_[data->Reserved].hid;
    }
  }
  // cbSize 4 bytes, then the path and its NUL.
  uint32_t trueSize = hid != nullptr ? static_cast<uint32_t>(4 + hid->path.size() + 1) : 0;
  if (hid != nullptr) {
    // A path of 10 characters needs 4 + 10 + 1 = 15 bytes. The script can report another size or
    // leave *requiredSize untouched, while the buffer call below still measures against the true
    // size.
    if (detail == nullptr && size == 0) {
      if (requiredSize != nullptr && !hid->sizeQueryLeavesSizeUnset) {
        *requiredSize = hid->reportedRequiredSize.value_or(trueSize);
      }
    } else if (detail != nullptr && !hid->detailFails) {
      uint32_t cbSize = 0;
      // Copied bytewise because the buffer is a plain byte array that need not be aligned. With
      // fewer than 4 bytes cbSize stays 0 and the call is refused.
      if (size >= 4) std::memcpy(&cbSize, detail, 4);
      // 5 is the size of the 32-bit ANSI structure: the 4 bytes of cbSize and one character of the
      // path. It is not the size of the buffer, which is passed separately.
      if (cbSize != 5) {
        // ERROR_INVALID_USER_BUFFER
      } else if (size < trueSize) {
        if (requiredSize != nullptr) *requiredSize = trueSize;  // ERROR_INSUFFICIENT_BUFFER
      } else {
        std::memcpy(detail + 4, hid->path.c_str(), hid->path.size() + 1);
        if (requiredSize != nullptr) *requiredSize = trueSize;
        result = 1;
      }
    }
  }
  world.Record("SetupDiGetDeviceInterfaceDetailA",
               Args(deviceInfoSet, data != nullptr ? data->Reserved : 0, detail != nullptr ? "buffer" : "null", size),
               result);
  return result;
}

int32_t SimKernelObjects::SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
  int32_t result = 0;
  // Accepts information sets only. CloseHandle refuses them in turn, so a set closed by the wrong
  // call stays open in the table.
  if (Find<InfoSet>(deviceInfoSet) != nullptr) {
    world.RemoveHandle(deviceInfoSet);
    result = 1;
  }
  world.Record("SetupDiDestroyDeviceInfoList", Args(deviceInfoSet), result);
  return result;
}

int32_t SimKernelObjects::HidD_GetAttributes(Handle device, HiddAttributes* attributes) {
  int32_t result = 0;
  DeviceObject* object = Find<DeviceObject>(device);
  // Fails once the interface is removed, though the handle is still open. attributes->Size goes
  // into the record but is not checked.
  if (object != nullptr && attributes != nullptr && interfaces_[object->interfaceId].present) {
    const HidInterface& hid = interfaces_[object->interfaceId].hid;
    attributes->VendorID = hid.vendorId;
    attributes->ProductID = hid.productId;
    attributes->VersionNumber = hid.versionNumber;
    result = 1;
  }
  world.Record("HidD_GetAttributes", Args(device, attributes != nullptr ? attributes->Size : 0), result);
  return result;
}

// ===== Devices ===================================================================================

Handle SimKernelObjects::CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                                     uint32_t disposition, uint32_t flagsAndAttributes) {
  Handle result = kInvalidHandle;
  std::string text = path != nullptr ? path : "";
  for (size_t id = 0; id < interfaces_.size(); ++id) {
    const InterfaceSlot& slot = interfaces_[id];
    // Removed interfaces are passed over, so a path that was unplugged and added again opens the
    // new slot.
    if (!slot.present || text.empty() || !SamePath(slot.hid.path, text)) continue;
    // The first present match decides: a refusal ends the search with kInvalidHandle, even if
    // another slot has the same path.
    if (slot.hid.openFails || disposition != kOpenExisting) break;
    auto device = std::make_shared<DeviceObject>();
    device->interfaceId = id;
    device->access = access;
    device->flags = flagsAndAttributes;
    // Each overlapped open gets its own copy of the scripted reports, so two handles on one
    // interface both read them from the start.
    if ((flagsAndAttributes & kFileFlagOverlapped) != 0) {
      device->queue.assign(slot.hid.reportsOnOpen.begin(), slot.hid.reportsOnOpen.end());
    }
    result = world.AddHandle(std::move(device));
    break;
  }
  std::optional<SecurityAttributes> securityCopy;
  // Copied because the record outlives the call, while the caller's structure may not. The
  // descriptor it points to is not copied.
  if (security != nullptr) securityCopy = *security;
  // Failed opens are recorded too, with kInvalidHandle as the result. A null path is stored here
  // as an empty string, while the call text shows "null".
  opens.push_back({text, access, share, securityCopy, disposition, flagsAndAttributes, result});
  world.Record("CreateFileA",
               Args(path, Hex{access}, share, SecurityText(security), disposition, Hex{flagsAndAttributes}), result);
  return result;
}

void SimKernelObjects::CompleteRead(Handle file, PendingRead read, const Report* report, uint32_t status) {
  uint32_t bytes = 0;
  if (report != nullptr) {
    // Copies 64 bytes without looking at read.size. That holds because ReadFile turns away buffers
    // smaller than a report before a read gets this far.
    std::memcpy(read.buffer, report->data(), report->size());
    bytes = static_cast<uint32_t>(report->size());
  }
  if (read.overlapped != nullptr) {
    // The record is filled in before the event is signalled, so whoever sees the signal finds the
    // final status and count. A null report means 0 bytes.
    read.overlapped->Internal = status;
    read.overlapped->InternalHigh = bytes;
  }
  if (read.event) read.event->signalled = true;
  completions.push_back({file, status, bytes});
}

void SimKernelObjects::CancelReads(Handle file, DeviceObject& device, uint32_t status) {
  while (!device.pending.empty()) {
    // Taken off the list before it completes, so RecordPending no longer counts its record as in
    // use. The oldest read ends first.
    PendingRead read = device.pending.front();
    device.pending.pop_front();
    CompleteRead(file, read, nullptr, status);
  }
}

bool SimKernelObjects::RecordPending(const Overlapped* overlapped) const {
  for (const auto& [handle, object] : world.Handles()) {
    const auto* device = dynamic_cast<const DeviceObject*>(object.get());
    if (device == nullptr) continue;
    for (const PendingRead& read : device->pending) {
      // Compares addresses only: the same record used on another device counts as in use as well.
      if (read.overlapped == overlapped) return true;
    }
  }
  return false;
}

// Ends in one of three ways: completed at once from the queue (1), pending (0) or failed (0). The
// caller tells the last two apart by Internal, which is kStatusPending only for a waiting read. A
// failed read gets kStatusDeviceNotConnected after an unplug, and kStatusInvalidHandle for a bad
// handle, buffer, size or event.
int32_t SimKernelObjects::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                                   Overlapped* overlapped) {
  int32_t result = 0;
  std::string outcome = "failed";
  DeviceObject* device = Find<DeviceObject>(file);
  bool present = device != nullptr && interfaces_[device->interfaceId].present;
  std::shared_ptr<EventObject> event;
  bool eventOk = true;
  if (overlapped != nullptr && overlapped->hEvent != 0) {
    // A nonzero hEvent must be an open event, or the read fails. Zero is allowed: the read then
    // completes without signalling anything.
    event = Shared<EventObject>(overlapped->hEvent);
    eventOk = event != nullptr;
  }
  if (present && buffer != nullptr && size >= sizeof(Report) && eventOk) {
    if (overlapped != nullptr && RecordPending(overlapped)) {
      world.Misuse("ReadFile with an OVERLAPPED record whose earlier read is still pending");
    }
    // Must come before the queue is looked at: CompleteRead signals the same event, and a reset
    // after it would wipe out that signal.
    if (event) event->signalled = false;  // the read resets its event when it starts
    if (!device->queue.empty()) {
      Report report = device->queue.front();
      device->queue.pop_front();
      CompleteRead(file, {buffer, size, overlapped, event}, &report, kStatusSuccess);
      if (bytesRead != nullptr) *bytesRead = static_cast<uint32_t>(report.size());
      result = 1;
      outcome = "completed";
    } else if (overlapped == nullptr || (device->flags & kFileFlagOverlapped) == 0) {
      world.Misuse("a synchronous read with no report queued would block forever");
    } else {
      overlapped->Internal = kStatusPending;
      overlapped->InternalHigh = 0;
      // The shared pointer keeps the event alive if its handle is closed before the read ends. The
      // buffer and the record are held by plain address, so the caller must keep both until the
      // read completes or is cancelled.
      device->pending.push_back({buffer, size, overlapped, event});
      outcome = "pending";
    }
  } else if (overlapped != nullptr && !RecordPending(overlapped)) {
    // Failed at once: the record tells so (unless an earlier read still owns it), signalled nothing.
    overlapped->Internal = device != nullptr && !present ? kStatusDeviceNotConnected : kStatusInvalidHandle;
    overlapped->InternalHigh = 0;
  }
  // The outcome goes into the text because the result is 0 both for a pending and for a failed
  // read.
  world.Record("ReadFile", Args(file, size, overlapped != nullptr ? overlapped->hEvent : 0, outcome), result);
  return result;
}

bool SimKernelObjects::OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) {
  // Does not wait: a pending, cancelled or failed read gives false and 0 bytes. kStatusSuccess is
  // 0, so a zeroed record that no read has used counts as completed with 0 bytes.
  const bool completed = overlapped != nullptr && overlapped->Internal == kStatusSuccess;
  const uint32_t bytes = completed ? overlapped->InternalHigh : 0;
  if (bytesRead != nullptr) *bytesRead = bytes;
  world.Record("OverlappedReadResult", Args(overlapped != nullptr ? overlapped->hEvent : 0, bytes), completed ? 1 : 0);
  return completed;
}

int32_t SimKernelObjects::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  int32_t result = 0;
  DeviceObject* device = Find<DeviceObject>(file);
  std::string path;
  if (device != nullptr) {
    const InterfaceSlot& slot = interfaces_[device->interfaceId];
    path = slot.hid.path;
    // A HID write takes exactly one output report.
    if (slot.present && !slot.hid.writeFails && buffer != nullptr && size == sizeof(Report)) result = 1;
  }
  // Writes are whole or nothing: 64 bytes give 64, while 63 or 65 give 0 and a failed call.
  if (bytesWritten != nullptr) *bytesWritten = result != 0 ? size : 0;
  std::vector<uint8_t> bytes;
  if (buffer != nullptr) bytes.assign(buffer, buffer + size);
  // Refused writes are kept as well, so check result before counting an entry as sent.
  writes.push_back({file, path, bytes, result});
  world.Record("WriteFile", Args(file, size), result);
  return result;
}

int32_t SimKernelObjects::CancelIo(Handle file) {
  int32_t result = 0;
  DeviceObject* device = Find<DeviceObject>(file);
  if (device != nullptr) {
    // Ends only the waiting reads, with their events signalled; reports already queued stay for
    // the next read. The call succeeds even when nothing was waiting.
    CancelReads(file, *device, kStatusCancelled);
    result = 1;
  }
  world.Record("CancelIo", Args(file), result);
  return result;
}

}  // namespace irdesk::sim
