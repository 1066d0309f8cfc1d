// Kernel objects: HID discovery, files and devices with overlapped reads, events, the wait that
// also wakes for window input, the message pump and the tick count. One concern, since one
// CloseHandle closes every kind of them and one wait sees them all. Everything runs on one thread:
// what the pump hands on (timers, arrivals, sockets, file watches, window input) runs from
// ProcessMessages, or from a wait that pumps.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace irdesk {

// File access, share, disposition and flags (the Windows values).
constexpr uint32_t kGenericRead = 0x80000000u;
constexpr uint32_t kGenericWrite = 0x40000000u;
constexpr uint32_t kFileShareRead = 1;
constexpr uint32_t kFileShareWrite = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kFileFlagOverlapped = 0x40000000u;

// SetupDiGetClassDevsA flags.
constexpr uint32_t kDigcfPresent = 0x02;
constexpr uint32_t kDigcfDeviceInterface = 0x10;

// The Windows records, with the Windows field widths. Addresses inside them are not carried
// across the boundary; only the fields the system uses exist.
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};

struct SecurityAttributes {  // SECURITY_ATTRIBUTES
  uint32_t nLength = 0;
  uint32_t lpSecurityDescriptor = 0;
  int32_t bInheritHandle = 0;
};

struct Overlapped {  // OVERLAPPED; the backend keeps the real record behind it
  uint32_t Internal = 0;
  uint32_t InternalHigh = 0;
  uint32_t Offset = 0;
  uint32_t OffsetHigh = 0;
  Handle hEvent = 0;
};

struct DeviceInterfaceData {  // SP_DEVICE_INTERFACE_DATA (cbSize 28 on the 32-bit build)
  uint32_t cbSize = 0;
  Guid InterfaceClassGuid;
  uint32_t Flags = 0;
  uint32_t Reserved = 0;  // the backend's own index of the interface
};

struct HiddAttributes {  // HIDD_ATTRIBUTES
  uint32_t Size = 0;
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  uint16_t VersionNumber = 0;
};

class KernelObjects {
 public:
  virtual ~KernelObjects() = default;

  // --- HID discovery (HidD_GetHidGuid, SetupDi*, HidD_GetAttributes) ----------------------------
  virtual void HidD_GetHidGuid(Guid* guid) = 0;
  // Returns the device information set, or kInvalidHandle.
  virtual Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) = 0;
  // Fills data for interface memberIndex; 0 when there is none (end of list) or on failure.
  virtual int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                              DeviceInterfaceData* data) = 0;
  // detail receives SP_DEVICE_INTERFACE_DETAIL_DATA_A: cbSize in bytes 0..3 (the caller writes 5),
  // the path as NUL-ended ANSI text from byte 4. With detail 0 and size 0 only *requiredSize is set
  // and the call returns 0 (ERROR_INSUFFICIENT_BUFFER), as on Windows.
  virtual int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data,
                                                   uint8_t* detail, uint32_t size, uint32_t* requiredSize) = 0;
  virtual int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) = 0;
  virtual int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) = 0;

  // --- Files and devices ------------------------------------------------------------------------
  // Returns a handle or kInvalidHandle.
  virtual Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                             uint32_t disposition, uint32_t flagsAndAttributes) = 0;
  // With an OVERLAPPED record: starts the read and returns at once; the record's event is signalled
  // when the read completes, fails or is cancelled after being pending. The buffer must stay valid
  // until then. Returns non-zero when the read completed at once, 0 when it is pending or failed.
  virtual int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                           Overlapped* overlapped) = 0;
  // How the overlapped read last started with this record has ended, without waiting for it (what
  // GetOverlappedResult gives without waiting): true when it completed successfully, with
  // *bytesRead the number of bytes it delivered; false while it is still pending, and when it
  // failed (at once or after being pending) or was cancelled, with *bytesRead 0. The file it was
  // started on may have been closed meanwhile.
  virtual bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) = 0;
  // Synchronous write. Non-zero on success.
  virtual int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) = 0;
  virtual int32_t CancelIo(Handle file) = 0;
  // Closes any handle of this interface (file, device, event). Non-zero on success; its value may be
  // given to the next object created.
  virtual int32_t CloseHandle(Handle handle) = 0;

  // --- Events, the wait that wakes for window input, the pump, the tick count ---------------------
  // name may be null. Returns the event or 0.
  virtual Handle CreateEventA(bool manualReset, bool initialState, const char* name) = 0;
  // Returns the index of the signalled handle (an auto-reset event is reset by it), count when input
  // of wakeMask is pending for the thread, kWaitTimeout, or kWaitFailed (an invalid handle among
  // handles, for example a closed one). Sleeps without polling.
  virtual int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                            uint32_t wakeMask) = 0;
  // Processes every pending window message of the thread (timers, device arrival, input, painting).
  virtual void ProcessMessages() = 0;
  virtual uint32_t GetTickCount() = 0;
};

}  // namespace irdesk
