// The objects behind the backend's handles, and reading from and writing to a device as the
// Windows calls do: the report id first in every read, pending reads completed, failed or
// cancelled with their event signalled. Devices are hidraw nodes, the simulated receiver's socket
// (one packet per report), or other files (bytes as they come; the tests' stand-in nodes).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/linux/hid_discovery.h"
#include "platform/os.h"

namespace irdesk::linux_backend {

// NTSTATUS values left in Overlapped::Internal, as Windows leaves them.
constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusPending = 0x103;
constexpr uint32_t kStatusCancelled = 0xC0000120u;
constexpr uint32_t kStatusDeviceNotConnected = 0xC000009Du;
constexpr uint32_t kStatusInvalidHandle = 0xC0000008u;

struct Object {
  virtual ~Object() = default;
  virtual bool Closable() const { return false; }  // what CloseHandle accepts
};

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

struct Registration : Object {
  Handle window = 0;
  bool hidArrivals = false;  // all interface classes, or the HID class
};

// 32-bit values for objects, never 0 or -1. As on Windows, a freed value is given out again, the
// most recently freed first, so that a use after close shows here as well.
class HandleTable {
 public:
  Handle Add(std::shared_ptr<Object> object);
  void Remove(Handle value);

  template <class T>
  std::shared_ptr<T> Get(Handle value) const {
    auto found = objects_.find(value);
    return found == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
  }

  template <class T>
  std::vector<std::shared_ptr<T>> All() const {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& entry : objects_) {
      if (auto object = std::dynamic_pointer_cast<T>(entry.second)) found.push_back(object);
    }
    return found;
  }

  // Calls visit with every object of type T; visit must not add or remove handles.
  template <class T, class Visit>
  void ForEach(Visit visit) const {
    for (const auto& entry : objects_) {
      if (auto object = std::dynamic_pointer_cast<T>(entry.second)) visit(object);
    }
  }

 private:
  std::unordered_map<Handle, std::shared_ptr<Object>> objects_;
  std::vector<Handle> free_;
  Handle next_ = 4;
};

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
