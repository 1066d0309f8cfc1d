// The Windows kernel objects: HID discovery (hid_discovery.h), files and devices with overlapped
// reads (overlapped_reads.h), events, the wait that also wakes for window input and for the file
// watches, the message pump and the tick count. A file opened at irsim's pipe path (irsim_client.h)
// is a connection to the simulated receiver.
#pragma once

#include "platform/win32/windows_api.h"

#include <unordered_set>

#include "platform/kernel_objects.h"
#include "platform/win32/hid_discovery.h"
#include "platform/win32/overlapped_reads.h"
#include "platform/win32/simulator_arrivals.h"
#include "platform/win32/watched_files.h"

namespace irdesk::win32 {

class Win32KernelObjects final : public KernelObjects {
 public:
  // The pump turns irsim's notice into the arrival (arrivals); the wait and the pump serve the file
  // watches (files).
  Win32KernelObjects(SimulatorArrivals& arrivals, Win32WatchedFiles& files) : arrivals_(arrivals), files_(files) {}

  void HidD_GetHidGuid(Guid* guid) override { discovery_.HidD_GetHidGuid(guid); }
  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) override {
    return discovery_.SetupDiGetClassDevsA(classGuid, flags);
  }
  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data) override {
    return discovery_.SetupDiEnumDeviceInterfaces(deviceInfoSet, classGuid, memberIndex, data);
  }
  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize) override {
    return discovery_.SetupDiGetDeviceInterfaceDetailA(deviceInfoSet, data, detail, size, requiredSize);
  }
  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) override {
    return discovery_.SetupDiDestroyDeviceInfoList(deviceInfoSet);
  }
  int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) override {
    return discovery_.HidD_GetAttributes(device, attributes);
  }

  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                     uint32_t disposition, uint32_t flagsAndAttributes) override;
  int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) override;
  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override {
    return reads_.Outcome(overlapped, bytesRead);
  }
  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override;
  int32_t CancelIo(Handle file) override { return Result(::CancelIo(ToWin(file))); }
  int32_t CloseHandle(Handle handle) override;

  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override;
  // The file watches' handles come after the caller's; a signalled one is input (the result count).
  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override;
  // Every pending message, then the file watches the wait has seen signalled.
  void ProcessMessages() override;
  uint32_t GetTickCount() override { return ::GetTickCount(); }

 private:
  SimulatorArrivals& arrivals_;
  Win32WatchedFiles& files_;
  HidDiscovery discovery_;
  OverlappedReads reads_;
  std::unordered_set<Handle> overlappedFiles_;  // opened with FILE_FLAG_OVERLAPPED
};

// A write that returns once it is done, also on a handle opened for overlapped I/O (which needs an
// OVERLAPPED record for every write). The last error is the write's.
BOOL WriteAndWait(HANDLE file, const void* buffer, DWORD size, DWORD* written, bool overlapped);

}  // namespace irdesk::win32
