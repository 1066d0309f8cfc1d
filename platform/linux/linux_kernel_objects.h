// KernelObjects over Linux (platform/kernel_objects.h): HID discovery through sysfs, devices
// (hidraw nodes and the simulated receiver's socket) with overlapped reads, events, the wait and
// the pump of the event loop, and the tick count.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel_objects.h"
#include "platform/linux/device_io.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/handle_table.h"

namespace irdesk::linux_backend {

class LinuxKernelObjects final : public KernelObjects {
 public:
  // Registers the devices with pending reads as a source of the loop's wait.
  LinuxKernelObjects(EventLoop& loop, HandleTable& handles);

  void HidD_GetHidGuid(Guid* guid) override;
  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) override;
  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data) override;
  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize) override;
  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) override;
  int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) override;

  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                     uint32_t disposition, uint32_t flagsAndAttributes) override;
  int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) override;
  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override;
  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override;
  int32_t CancelIo(Handle file) override;
  int32_t CloseHandle(Handle handle) override;

  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override;
  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override;
  void ProcessMessages() override;
  uint32_t GetTickCount() override;

 private:
  // The loop's wait polls the devices that have pending reads and completes them.
  void AddReadingDevices(EventLoop::Look look, std::vector<pollfd>& fds);
  void CompleteReads(std::span<const pollfd> polled);
  int32_t FailReadAtOnce(Overlapped* overlapped, uint32_t status);

  EventLoop& loop_;
  HandleTable& handles_;
  std::map<std::string, std::weak_ptr<Event>> namedEvents_;
  // The devices of the wait's poll list, in its order; kept between polls so that a pass
  // allocates nothing, and emptied after each, so that a device closed later does not stay open
  // through it.
  std::vector<std::shared_ptr<Device>> reading_;
};

}  // namespace irdesk::linux_backend
