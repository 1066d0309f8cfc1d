#include "platform/linux/linux_kernel_objects.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstring>

#include "platform/common/hid_interface.h"
#include "platform/linux/hid_discovery.h"

namespace irdesk::linux_backend {
namespace {

constexpr uint32_t kMaximumWaitHandles = 63;  // MAXIMUM_WAIT_OBJECTS less the message queue
constexpr uint32_t kSpIntActive = 1;

static_assert(sizeof(DeviceInterfaceData) == 28, "SP_DEVICE_INTERFACE_DATA of the 32-bit build");

}  // namespace

LinuxKernelObjects::LinuxKernelObjects(EventLoop& loop, HandleTable& handles) : loop_(loop), handles_(handles) {
  loop_.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) { AddReadingDevices(look, fds); },
                        [this](EventLoop::Look, std::span<const pollfd> polled) { CompleteReads(polled); }});
}

// --- HID discovery ---------------------------------------------------------------------------------

void LinuxKernelObjects::HidD_GetHidGuid(Guid* guid) {
  if (guid != nullptr) *guid = kHidClassGuid;
}

Handle LinuxKernelObjects::SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) {
  if (classGuid == nullptr) return kInvalidHandle;
  auto set = std::make_shared<DeviceInfoSet>();
  if ((flags & kDigcfDeviceInterface) != 0 && SameGuid(*classGuid, kHidClassGuid))
    set->interfaces = ListHidInterfaces();
  return handles_.Add(set);
}

int32_t LinuxKernelObjects::SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid,
                                                        uint32_t memberIndex, DeviceInterfaceData* data) {
  auto set = handles_.Get<DeviceInfoSet>(deviceInfoSet);
  if (!set || classGuid == nullptr || data == nullptr || data->cbSize != sizeof(DeviceInterfaceData)) return 0;
  if (!SameGuid(*classGuid, kHidClassGuid) || memberIndex >= set->interfaces.size()) return 0;  // no more items
  data->InterfaceClassGuid = kHidClassGuid;
  data->Flags = kSpIntActive;
  data->Reserved = memberIndex;
  return 1;
}

int32_t LinuxKernelObjects::SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                             uint8_t* detail, uint32_t size, uint32_t* requiredSize) {
  auto set = handles_.Get<DeviceInfoSet>(deviceInfoSet);
  if (!set || data == nullptr || data->cbSize != sizeof(DeviceInterfaceData) ||
      data->Reserved >= set->interfaces.size()) {
    return 0;
  }
  const std::string& path = set->interfaces[data->Reserved].path;
  constexpr uint32_t kDetailCbSize = 5;  // cbSize of SP_DEVICE_INTERFACE_DETAIL_DATA_A, 32-bit
  const auto required = static_cast<uint32_t>(4 + path.size() + 1);
  if (requiredSize != nullptr) *requiredSize = required;
  if (detail == nullptr || size < kDetailCbSize) return 0;  // the size query, or no room for cbSize
  uint32_t cbSize = 0;
  std::memcpy(&cbSize, detail, sizeof cbSize);
  if (cbSize != kDetailCbSize || size < required) return 0;
  std::memcpy(detail + 4, path.c_str(), path.size() + 1);
  return 1;
}

int32_t LinuxKernelObjects::SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) {
  if (!handles_.Get<DeviceInfoSet>(deviceInfoSet)) return 0;
  handles_.Remove(deviceInfoSet);
  return 1;
}

int32_t LinuxKernelObjects::HidD_GetAttributes(Handle deviceHandle, HiddAttributes* attributes) {
  auto device = handles_.Get<Device>(deviceHandle);
  if (!device || attributes == nullptr) return 0;
  uint16_t vendor = device->vendor, product = device->product, version = 0;
  if (device->kind == DeviceKind::kFile) {
    auto ids = SysfsHidId(device->hidrawName);
    if (!ids) return 0;
    vendor = ids->vendor;
    product = ids->product;
  }
  if (device->kind != DeviceKind::kSimulator) version = SysfsVersion(device->hidrawName);
  attributes->VendorID = vendor;
  attributes->ProductID = product;
  attributes->VersionNumber = version;
  return 1;
}

// --- Files and devices -----------------------------------------------------------------------------

Handle LinuxKernelObjects::CreateFileA(const char* path, uint32_t access, uint32_t, SecurityAttributes*,
                                       uint32_t disposition, uint32_t flagsAndAttributes) {
  // Only existing files and devices are opened; the program creates none. Handles are never
  // inherited by started programs (close-on-exec), whatever the security attributes ask.
  if (path == nullptr || disposition != kOpenExisting) return kInvalidHandle;
  struct stat info {};
  std::shared_ptr<Device> device;
  if (lstat(path, &info) == 0 && S_ISSOCK(info.st_mode)) {
    device = OpenSimulatorDevice(path, (flagsAndAttributes & kFileFlagOverlapped) != 0);
  } else {
    device = OpenDeviceFile(path, access);
  }
  return device ? handles_.Add(device) : kInvalidHandle;
}

int32_t LinuxKernelObjects::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                                     Overlapped* overlapped) {
  auto device = handles_.Get<Device>(file);
  if (!device || (buffer == nullptr && size > 0)) return FailReadAtOnce(overlapped, kStatusInvalidHandle);
  std::shared_ptr<Event> event;
  if (overlapped != nullptr && overlapped->hEvent != 0) {
    event = handles_.Get<Event>(overlapped->hEvent);
    if (!event) return FailReadAtOnce(overlapped, kStatusInvalidHandle);
  }
  // An unplugged device fails every read at once and signals nothing, so that a loop that
  // reads again does not spin.
  if (device->unplugged) return FailReadAtOnce(overlapped, kStatusDeviceNotConnected);
  if (event) event->signalled = false;  // as Windows does when the read starts

  uint32_t got = 0;
  if (overlapped == nullptr) {
    for (;;) {
      ReadOutcome outcome = ReadReport(*device, buffer, size, got, false);
      if (outcome == ReadOutcome::kData) {
        if (bytesRead != nullptr) *bytesRead = got;
        return 1;
      }
      if (outcome == ReadOutcome::kUnplugged) {
        device->unplugged = true;
        return 0;
      }
      pollfd entry{device->fd, POLLIN, 0};
      poll(&entry, 1, -1);
    }
  }
  if (device->pending.empty()) {
    ReadOutcome outcome = ReadReport(*device, buffer, size, got, false);
    if (outcome == ReadOutcome::kData) {
      overlapped->Internal = kStatusSuccess;
      overlapped->InternalHigh = got;
      if (bytesRead != nullptr) *bytesRead = got;
      if (event) event->signalled = true;
      return 1;
    }
    if (outcome == ReadOutcome::kUnplugged) {
      device->unplugged = true;
      return FailReadAtOnce(overlapped, kStatusDeviceNotConnected);
    }
  }
  overlapped->Internal = kStatusPending;
  overlapped->InternalHigh = 0;
  device->pending.push_back({buffer, size, overlapped, event});
  return 0;  // ERROR_IO_PENDING
}

bool LinuxKernelObjects::OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) {
  // The reads keep their status and count in the caller's record, as Windows does.
  const bool completed = overlapped != nullptr && overlapped->Internal == kStatusSuccess;
  if (bytesRead != nullptr) *bytesRead = completed ? overlapped->InternalHigh : 0;
  return completed;
}

int32_t LinuxKernelObjects::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  auto device = handles_.Get<Device>(file);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (!device || (buffer == nullptr && size > 0)) return 0;
  if (!WriteToDevice(*device, buffer, size)) return 0;
  if (bytesWritten != nullptr) *bytesWritten = size;
  return 1;
}

int32_t LinuxKernelObjects::CancelIo(Handle file) {
  auto device = handles_.Get<Device>(file);
  if (!device) return 0;
  FailPending(*device, kStatusCancelled);
  return 1;
}

int32_t LinuxKernelObjects::CloseHandle(Handle handle) {
  auto object = handles_.Get<Object>(handle);
  if (!object || !object->Closable()) return 0;
  // Closing a device cancels its pending reads, which signal their events.
  if (auto device = std::dynamic_pointer_cast<Device>(object)) FailPending(*device, kStatusCancelled);
  handles_.Remove(handle);
  return 1;
}

// A read that fails at once returns 0 and signals nothing; its record says it failed (unless a
// read still pending owns the record), so that OverlappedReadResult never reports an earlier
// read's data for it.
int32_t LinuxKernelObjects::FailReadAtOnce(Overlapped* overlapped, uint32_t status) {
  if (overlapped == nullptr) return 0;
  bool owned = false;
  handles_.ForEach<Device>([&](const std::shared_ptr<Device>& device) {
    for (const PendingRead& read : device->pending) owned = owned || read.overlapped == overlapped;
  });
  if (!owned) {
    overlapped->Internal = status;
    overlapped->InternalHigh = 0;
  }
  return 0;
}

// --- Events, the wait, the pump --------------------------------------------------------------------

Handle LinuxKernelObjects::CreateEventA(bool manualReset, bool initialState, const char* name) {
  // A name gives the one event of that name while any handle to it is open, as Windows does
  // within a session (here: within the process).
  if (name != nullptr && name[0] != '\0') {
    auto found = namedEvents_.find(name);
    if (found != namedEvents_.end()) {
      if (auto existing = found->second.lock()) return handles_.Add(existing);
    }
  }
  auto event = std::make_shared<Event>();
  event->manualReset = manualReset;
  event->signalled = initialState;
  if (name != nullptr && name[0] != '\0') namedEvents_[name] = event;
  return handles_.Add(event);
}

int32_t LinuxKernelObjects::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                                      uint32_t milliseconds, uint32_t wakeMask) {
  // Waiting for all handles together is refused: the system waits for any one.
  if (waitAll || count > kMaximumWaitHandles || (count > 0 && handles == nullptr)) return kWaitFailed;
  // Nothing inside the wait closes a handle, so the table holds the events meanwhile.
  Event* events[kMaximumWaitHandles];
  for (uint32_t i = 0; i < count; ++i) {
    auto event = handles_.Get<Event>(handles[i]);
    if (!event) return kWaitFailed;
    events[i] = event.get();
  }
  uint32_t signalled = 0;
  auto anySignalled = [&] {
    for (uint32_t i = 0; i < count; ++i) {
      if (events[i]->signalled) {
        if (!events[i]->manualReset) events[i]->signalled = false;
        signalled = i;
        return true;
      }
    }
    return false;
  };
  switch (loop_.Wait(milliseconds, wakeMask, anySignalled)) {
    case EventLoop::WaitEnd::kSignalled: return static_cast<int32_t>(signalled);
    case EventLoop::WaitEnd::kInput: return static_cast<int32_t>(count);
    case EventLoop::WaitEnd::kTimeout: break;
  }
  return kWaitTimeout;
}

void LinuxKernelObjects::ProcessMessages() { loop_.Pump(); }

uint32_t LinuxKernelObjects::GetTickCount() { return static_cast<uint32_t>(NowMs()); }

void LinuxKernelObjects::AddReadingDevices(EventLoop::Look look, std::vector<pollfd>& fds) {
  // Only the wait: a completed read signals its event, which ends a wait; the pump has nothing of
  // the devices to hand on.
  if (look != EventLoop::Look::kWait) return;
  reading_.clear();
  handles_.ForEach<Device>([&](const std::shared_ptr<Device>& device) {
    if (device->pending.empty()) return;
    reading_.push_back(device);
    fds.push_back({device->fd, POLLIN, 0});
  });
}

void LinuxKernelObjects::CompleteReads(std::span<const pollfd> polled) {
  for (size_t i = 0; i < reading_.size(); ++i) {
    const short revents = polled[i].revents;
    if (revents != 0) CompletePending(*reading_[i], (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0);
  }
  reading_.clear();
}

}  // namespace irdesk::linux_backend
