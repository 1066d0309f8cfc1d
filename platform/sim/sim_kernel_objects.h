// The kernel-objects fake: scripted HID interfaces, the devices opened on them with their
// overlapped reads, events, the wait, the message pump and the tick count.
//
// Kernel objects live in the world's handle table, so that every kind shares one range of values
// and a closed value is given to the next object, as on Windows. The wait, the pump and the tick
// count follow the world's rules of time and input (sim_world.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/kernel_objects.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

// One 64-byte HID input report.
using Report = std::array<uint8_t, 64>;

// A report from its first bytes, the rest 0.
Report MakeReport(std::initializer_list<uint8_t> bytes);

// NTSTATUS values the sim leaves in Overlapped::Internal.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusCancelled = 0xC0000120u;
constexpr uint32_t kStatusDeviceNotConnected = 0xC000009Du;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;  // a read that fails at once on no device

// A scripted HID device interface.
struct HidInterface {
  std::string path{};  // the device path that the detail query gives and CreateFileA opens
  uint16_t vendorId = kReceiverVendorId;
  uint16_t productId = kReceiverProductId;
  uint16_t versionNumber = 0x0100;
  bool openFails = false;  // CreateFileA gives kInvalidHandle
  // The size query (detail 0, size 0) reports this instead of the true size.
  std::optional<uint32_t> reportedRequiredSize{};
  bool sizeQueryLeavesSizeUnset = false;  // the size query does not write *requiredSize
  bool detailFails = false;               // the detail call with a buffer returns 0, writes nothing
  bool writeFails = false;                // WriteFile returns 0
  // Queued on every handle opened on this interface with kFileFlagOverlapped.
  std::vector<Report> reportsOnOpen{};
};

struct FileOpen {
  std::string path;
  uint32_t access = 0;
  uint32_t share = 0;
  std::optional<SecurityAttributes> security;
  uint32_t disposition = 0;
  uint32_t flags = 0;
  Handle result = 0;
};

struct Write {
  Handle handle = 0;
  std::string path;  // of the device; empty when the handle was not an open device
  std::vector<uint8_t> bytes;
  int32_t result = 0;
};

struct Wait {
  std::vector<Handle> handles;
  bool waitAll = false;
  uint32_t milliseconds = 0;
  uint32_t wakeMask = 0;
  int32_t result = 0;
};

// A read that ended after being pending, or at once with data.
struct Completion {
  Handle file = 0;
  uint32_t status = 0;
  uint32_t bytes = 0;
};

class SimKernelObjects : public KernelObjects, public SimFake {
 public:
  explicit SimKernelObjects(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================

  // --- Typed records (cleared by the world's ClearCalls) ---
  std::vector<FileOpen> opens;
  std::vector<Write> writes;
  std::vector<Wait> waits;
  std::vector<Completion> completions;

  // --- HID interfaces ---
  // Lists the interface after the ones added before it (the enumeration order). Returns its id.
  size_t AddInterface(HidInterface hid);
  // The interface disappears (unplug): no longer listed or openable; reads pending on its handles
  // complete with kStatusDeviceNotConnected (event signalled); later reads and writes on them fail
  // at once without signalling.
  void RemoveInterface(const std::string& path);
  // The scripted data of the listed interface with that path (letter case ignored), or null.
  HidInterface* FindInterface(const std::string& path);
  // Open device handles of the interface, oldest first; only those opened with kFileFlagOverlapped
  // when overlappedOnly.
  std::vector<Handle> HandlesOf(const std::string& path, bool overlappedOnly = false) const;
  // Completes the oldest read pending on the device handle with the report (event signalled), or
  // queues the report for the next read. False when device is not an open device handle.
  bool DeliverReport(Handle device, const Report& report);
  // The same for every handle opened with kFileFlagOverlapped on the interface; returns how many.
  int DeliverReport(const std::string& path, const Report& report);
  bool HasPendingRead(Handle device) const;
  size_t QueuedReports(Handle device) const;
  bool failClassDevs = false;  // SetupDiGetClassDevsA gives kInvalidHandle

  // --- Events (their handles: the world's IsOpen, OpenHandleCount) ---
  bool IsSignalled(Handle event) const;  // false when not an open event
  bool SignalEvent(Handle event);        // SetEvent; false when not an open event
  int failEventCreates = 0;              // the next this many CreateEventA calls return 0

  // ===== KernelObjects ==========================================================================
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
  // Reads the status and count that the sim left in the record (Internal, InternalHigh).
  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override;
  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override;
  int32_t CancelIo(Handle file) override;
  int32_t CloseHandle(Handle handle) override;
  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override;
  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override;
  // The world's ProcessMessages: runs the window input.
  void ProcessMessages() override;
  uint32_t GetTickCount() override;

 private:
  struct EventObject : HandleObject {
    bool manualReset = false;
    bool signalled = false;
    std::string name;
  };
  struct PendingRead {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    Overlapped* overlapped = nullptr;
    std::shared_ptr<EventObject> event;
  };
  struct DeviceObject : HandleObject {
    size_t interfaceId = 0;
    uint32_t access = 0;
    uint32_t flags = 0;
    std::deque<Report> queue;
    std::deque<PendingRead> pending;
  };
  struct InfoSet : HandleObject {
    std::vector<size_t> interfaceIds;
  };
  struct InterfaceSlot {
    HidInterface hid;
    bool present = true;
  };

  void ClearRecords() override;
  // The object of that kind behind handle, or null (the use of a closed value is noted).
  template <typename T>
  T* Find(Handle handle) {
    return dynamic_cast<T*>(world.FindHandle(handle));
  }
  // The same without noting a closed value (the test API's look).
  template <typename T>
  T* Peek(Handle handle) const {
    auto it = world.Handles().find(handle);
    return it == world.Handles().end() ? nullptr : dynamic_cast<T*>(it->second.get());
  }
  // As Find, but shared: a pending read and a wait hold their objects, as Windows does.
  template <typename T>
  std::shared_ptr<T> Shared(Handle handle) {
    if (world.FindHandle(handle) == nullptr) return nullptr;
    return std::dynamic_pointer_cast<T>(world.Handles().at(handle));
  }
  void CompleteRead(Handle file, PendingRead read, const Report* report, uint32_t status);
  void CancelReads(Handle file, DeviceObject& device, uint32_t status);
  bool RecordPending(const Overlapped* overlapped) const;  // a read pending on any device uses it

  std::vector<InterfaceSlot> interfaces_;
};

}  // namespace irdesk::sim
