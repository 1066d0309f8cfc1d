/*
 * Opens devices and carries reports between them and the Windows-style overlapped reads. The two
 * open functions produce a non-blocking Device whose kind and numbering, fixed at that moment,
 * decide later how its bytes are read and framed. Reads wait in the device's pending queue;
 * CompletePending fills them through ReadReport, and both it and FailPending end them through
 * Finish, which leaves the result in the caller's record and sets the event flag.
 */
#include "platform/linux/device_io.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/hid_parsing.h"
#include "platform/linux/user_folder.h"

namespace irdesk::linux_backend {
namespace {

constexpr size_t kMaxReport = 4096;
constexpr int kConnectAttempts = 10;
// Ten refused attempts with 20 ms after each make ConnectSimulator block its caller for about 200
// ms before it gives up.
constexpr int kConnectRetryMs = 20;
constexpr int kWriteTimeoutMs = 5000;

// Writes through the caller's own record, which must therefore still exist when the read ends. A
// read may have no event, and then the record alone tells the result.
void Finish(const PendingRead& read, uint32_t status, uint32_t bytes) {
  read.overlapped->Internal = status;
  read.overlapped->InternalHigh = bytes;
  if (read.event) read.event->signalled = true;
}

}  // namespace

// Runs when the last shared owner lets go. Reads still queued are not ended here, so FailPending
// has to come first if their events are to be signalled.
Device::~Device() {
  if (fd >= 0) close(fd);
}

std::shared_ptr<Device> OpenDeviceFile(const char* path, uint32_t access) {
  bool read = (access & kGenericRead) != 0, write = (access & kGenericWrite) != 0;
  // Access with neither bit set opens for reading, since Unix has no mode for a handle that does
  // neither.
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  int fd = open(path, mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  // A folder can be opened for reading like a file, so it has to be turned away explicitly.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  auto device = std::make_shared<Device>();
  device->fd = fd;
  device->hidrawName = HidrawNameOfPath(path);
  hidraw_devinfo rawInfo{};
  // Only a hidraw node answers this request. Anything else stays a kFile with numbered true, so
  // its bytes pass unchanged.
  if (ioctl(fd, HIDIOCGRAWINFO, &rawInfo) == 0) {
    device->kind = DeviceKind::kHidraw;
    device->vendor = static_cast<uint16_t>(rawInfo.vendor);
    // The kernel's id fields are signed 16-bit values: product 8253 (hex) arrives as -32173, and
    // the cast restores it.
    device->product = static_cast<uint16_t>(rawInfo.product);
    device->numbered = ReportsNumbered(fd);
  }
  return device;
}

std::shared_ptr<Device> OpenSimulatorDevice(const std::string& path, bool overlapped) {
  auto expected = SimulatorSocketPath();
  if (!expected || *expected != path) return nullptr;  // only the simulator the user named
  int fd = ConnectSimulator(path);
  if (fd < 0) return nullptr;
  ucred peer{};
  socklen_t length = sizeof peer;
  const uint8_t role = overlapped ? irsim::kRoleRead : irsim::kRoleWrite;
  // The order matters: the role byte is sent only once the listener is known to run as this user,
  // and it goes out as the first packet while the socket still blocks. Non-blocking mode comes
  // last and keeps the flags already set.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid() ||
      send(fd, &role, 1, MSG_NOSIGNAL) != 1 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  auto device = std::make_shared<Device>();
  device->fd = fd;
  device->kind = DeviceKind::kSimulator;
  device->vendor = kReceiverVendorId;
  device->product = kReceiverProductId;
  return device;
}

bool WriteToDevice(const Device& device, const uint8_t* buffer, uint32_t size) {
  // One deadline covers the whole buffer, so progress on a part of it does not extend the time. An
  // empty buffer succeeds without any write.
  const uint64_t deadline = NowMs() + kWriteTimeoutMs;
  size_t done = 0;
  while (done < size) {
    // send is used for the socket because MSG_NOSIGNAL turns a closed peer into an error; a plain
    // write would raise SIGPIPE and by default end the program.
    ssize_t n = device.kind == DeviceKind::kSimulator
                    ? send(device.fd, buffer + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                    : write(device.fd, buffer + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    const uint64_t now = NowMs();
    if (n < 0 && errno == EAGAIN && now < deadline) {
      pollfd entry{device.fd, POLLOUT, 0};
      // The check that now is before the deadline keeps this timeout positive, as a negative one
      // would wait without limit. With 1200 ms gone, poll waits at most 3800.
      if (poll(&entry, 1, static_cast<int>(deadline - now)) > 0 && (entry.revents & (POLLERR | POLLHUP)) == 0) {
        continue;
      }
    }
    return false;
  }
  return true;
}

ReadOutcome ReadReport(Device& device, uint8_t* buffer, uint32_t size, uint32_t& got, bool hangup) {
  got = 0;
  // A read of no bytes succeeds at once and leaves the next report in the device.
  if (size == 0) return ReadOutcome::kData;
  uint8_t raw[kMaxReport];
  ssize_t n = -1;
  for (;;) {
    if (device.kind == DeviceKind::kSimulator) {
      // A packet or hidraw report loses whatever does not fit the read, so it is taken whole into
      // raw and fitted to the caller's size afterwards. A plain file keeps its remaining bytes for
      // the next read, so there no more than size is taken.
      n = recv(device.fd, raw, sizeof raw, MSG_DONTWAIT);
    } else if (device.kind == DeviceKind::kHidraw) {
      n = read(device.fd, raw, sizeof raw);  // one report per read
    } else {
      n = read(device.fd, raw, std::min<size_t>(size, sizeof raw));
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    return hangup ? ReadOutcome::kUnplugged : ReadOutcome::kNothing;
  // Zero bytes count as gone for every kind, so the end of a plain file is reported as unplugged
  // too.
  if (n <= 0) return ReadOutcome::kUnplugged;  // EIO of an unplugged hidraw node; the simulator closed
  got = CopyReport(raw, static_cast<size_t>(n), device.kind == DeviceKind::kHidraw && !device.numbered, buffer, size);
  return ReadOutcome::kData;
}

void FailPending(Device& device, uint32_t status) {
  while (!device.pending.empty()) {
    // The entry is copied and taken off the queue before it is finished; the copy keeps the event
    // alive until it has been signalled.
    PendingRead read = device.pending.front();
    device.pending.pop_front();
    Finish(read, status, 0);
  }
}

void CompletePending(Device& device, bool hangup) {
  while (!device.pending.empty()) {
    PendingRead& front = device.pending.front();
    uint32_t got = 0;
    // A hang-up does not discard reports that can still be read: with two left and three reads
    // pending, two succeed and the third fails with kStatusDeviceNotConnected. Without the hang-up
    // the third would stay pending.
    ReadOutcome outcome = ReadReport(device, front.buffer, front.size, got, hangup);
    if (outcome == ReadOutcome::kNothing) return;
    if (outcome == ReadOutcome::kUnplugged) {
      device.unplugged = true;
      FailPending(device, kStatusDeviceNotConnected);
      return;
    }
    // front refers into the queue and dies with pop_front, hence the copy.
    PendingRead read = front;
    device.pending.pop_front();
    Finish(read, kStatusSuccess, got);
  }
}

bool ReportsNumbered(int fd) {
  int size = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) != 0 || size <= 0) return true;  // unknown: bytes as they come
  hidraw_report_descriptor descriptor{};
  // The size is an input to the next request, telling how many bytes to fetch, and is capped at
  // the room in descriptor.value.
  descriptor.size = static_cast<uint32_t>(std::min(size, HID_MAX_DESCRIPTOR_SIZE));
  if (ioctl(fd, HIDIOCGRDESC, &descriptor) != 0) return true;
  return UsesNumberedReports(descriptor.value, descriptor.size);
}

int ConnectSimulator(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating NUL must fit as well: with the 108 bytes Linux gives sun_path, the longest
  // path is 107. A longer one is refused, not cut, as a cut path would name another socket.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
    // Each attempt gets a new socket, because the state of one whose connect failed is not
    // something to rely on.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    int error = errno;
    close(fd);
    // Only a refusal can mean that the listener is not ready yet; other errors, such as a missing
    // path, end the attempts at once.
    if (error != ECONNREFUSED) return -1;
    usleep(kConnectRetryMs * 1000);
  }
  return -1;
}

}  // namespace irdesk::linux_backend
