// Device arrivals as the program sees them: hidraw nodes that appear (the system's device events,
// read from a NETLINK_KOBJECT_UEVENT socket) and the simulated receiver's socket appearing in the
// user folder (inotify). Each arrival is reported by the Windows name of its HID interface
// (hid_parsing.h), with the ids that sysfs gives (10c4/8253 for the simulator, spelled in upper
// case when irsim asks for it: platform/common/irsim_protocol.h).
//
// Where the udev daemon runs (its control socket /run/udev/control exists), udev's events are
// read, which come after it has made the node and given the desktop user access to it; without
// udev the kernel's own events are read. While the user folder does not exist yet, its parent is
// watched for it to appear.
#pragma once

#include <poll.h>

#include <string>
#include <vector>

namespace irdesk::linux_backend {

class ArrivalWatch {
 public:
  ArrivalWatch() = default;
  ~ArrivalWatch() { Stop(); }
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  // Opens the sources; a source that cannot be opened is left out. Does nothing when started.
  void Start();
  void Stop();
  bool Started() const { return started_; }

  // The descriptors to wait on for arrivals (POLLIN).
  void AddPollFds(std::vector<pollfd>& fds) const;
  // Reads, without blocking, what the sources hold, and appends the names of the interfaces
  // that arrived.
  void Collect(std::vector<std::string>& names);

 private:
  void WatchSimulatorFolder();
  void CollectNetlink(std::vector<std::string>& names);
  void CollectInotify(std::vector<std::string>& names);

  bool started_ = false;
  int netlink_ = -1;
  int inotify_ = -1;
  int folderWatch_ = -1;
  int parentWatch_ = -1;
  std::string simulatorName_;  // empty: no simulator configured
  std::string folder_;
};

}  // namespace irdesk::linux_backend
