// The kernel objects of the devices and their reads, and reading from and writing to a device as
// the Windows calls do: the report id first in every read, pending reads completed, failed or
// cancelled with their event signalled. Devices are hidraw nodes, the simulated receiver's socket
// (one packet per report), or other files (bytes as they come; the tests' stand-in nodes).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel_objects.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/hid_discovery.h"

namespace irdesk::linux_backend {

// NTSTATUS values left in Overlapped::Internal, as Windows leaves them.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusCancelled = 0xC0000120u;
constexpr uint32_t kStatusDeviceNotConnected = 0xC000009Du;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;

// Only the backend signals an event (a read that ends), and only on the program's one thread, so
// an event is a flag; the wait sleeps on what can end a read.
struct Event : Object {
  bool manualReset = false;
  bool signalled = false;
  bool Closable() const override { return true; }
};

struct PendingRead {
  uint8_t* buffer;
  uint32_t size;
  Overlapped* overlapped;
  std::shared_ptr<Event> event;  // the event object, even if its handle is closed meanwhile
};

enum class DeviceKind { kHidraw, kSimulator, kFile };

struct Device : Object {
  ~Device() override;
  bool Closable() const override { return true; }

  int fd = -1;
  DeviceKind kind = DeviceKind::kFile;
  bool numbered = true;  // hidraw delivers the report id first; else a 0 is put in front
  bool unplugged = false;
  std::string hidrawName;
  uint16_t vendor = 0;
  uint16_t product = 0;
  std::deque<PendingRead> pending;
};

struct DeviceInfoSet : Object {
  std::vector<HidInterface> interfaces;
};

// The existing file or device at path, opened without blocking and close-on-exec for the access
// asked (kGenericRead, kGenericWrite); a hidraw node is known by its ids and its report numbering.
// nullptr when it cannot be opened or is a folder.
std::shared_ptr<Device> OpenDeviceFile(const char* path, uint32_t access);

// The simulated receiver's socket at path, connected in the role of a reader (overlapped) or a
// writer: only the simulator the user named (IRDESK_SIMULATOR), and only when this user's program
// listens there. nullptr otherwise.
std::shared_ptr<Device> OpenSimulatorDevice(const std::string& path, bool overlapped);

// Writes the whole buffer to the device as it is (hidraw takes the report id first, 0 for a device
// without numbered reports, as WriteFile gives it), waiting for room for at most 5 seconds.
// False when the device refused it or the time ran out.
bool WriteToDevice(const Device& device, const uint8_t* buffer, uint32_t size);

enum class ReadOutcome { kData, kNothing, kUnplugged };

// Reads one report, without blocking, into buffer (at most size bytes; got: how many). hangup:
// poll reported an error or hang-up, so "nothing yet" means the device has gone.
ReadOutcome ReadReport(Device& device, uint8_t* buffer, uint32_t size, uint32_t& got, bool hangup);

// Completes the device's pending reads, oldest first, while reports are there; when the device
// has gone, fails them all and marks it unplugged.
void CompletePending(Device& device, bool hangup);

// Ends every pending read with status (nothing delivered) and signals its event.
void FailPending(Device& device, uint32_t status);

// Whether the hidraw node's report descriptor numbers its reports; true when it cannot be read.
bool ReportsNumbered(int fd);

// A connected SOCK_SEQPACKET socket to path, or -1. A refused connection is tried again for a
// moment: irsim makes its socket before it listens on it, so an arrival may be seen early.
int ConnectSimulator(const std::string& path);

}  // namespace irdesk::linux_backend
