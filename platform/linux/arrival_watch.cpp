/*
 * Turns two kernel sources, a netlink socket for hidraw nodes and an inotify descriptor for the
 * simulator's socket, into the interface names of newly arrived devices. Start opens both without
 * blocking, AddPollFds hands them to the caller's poll, and Collect drains whatever they hold and
 * appends the names. The sources are independent: a descriptor of -1 means that one is left out
 * while the other still works. On the inotify side folderWatch_ and parentWatch_ record what is
 * being watched, and WatchSimulatorFolder moves between them as the folder comes and goes.
 */
#include "platform/linux/arrival_watch.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/linux/hid_discovery.h"
#include "platform/linux/hid_parsing.h"
#include "platform/linux/user_folder.h"

namespace irdesk::linux_backend {
namespace {

constexpr uint32_t kKernelEvents = 1;  // multicast group of the kernel's uevents
// nl_groups is a bit mask, and Start binds to just one of these two bits: with both, one new node
// would be announced twice, by the kernel and again by udev.
constexpr uint32_t kUdevEvents = 2;    // and of udev's, sent once udev has handled them

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The root is its own parent, and a path without a folder also gives "/": "/a/b" becomes "/a",
// while "/a" becomes "/" and not an empty string.
std::string Parent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// How irsim asks its arrivals to spell the receiver's ids: the file beside its socket, a regular
// file of this user holding the upper-case word; anything else is the usual mixed case. Never
// blocks (a FIFO put there is not waited on).
IdSpelling SimulatorSpelling(const std::string& socketPath) {
  const std::string path = irsim::ArrivalSpellingPath(socketPath);
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return IdSpelling::kMixedCase;
  char word[16] = {};
  ssize_t size = 0;
  struct stat info {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the name is replaced in between.
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()) {
    size = read(fd, word, sizeof word);
  }
  close(fd);
  const std::string_view text(word, size > 0 ? static_cast<size_t>(size) : 0);
  // Only the first line counts, so the word matches with or without a line end after it. A failed
  // or empty read leaves an empty text here.
  return text.substr(0, text.find_first_of("\r\n")) == irsim::kUpperCaseIdsWord ? IdSpelling::kUpperCase
                                                                                : IdSpelling::kMixedCase;
}

std::string SimulatorInterfaceName(const std::string& simulatorName, const std::string& socketPath) {
  return HidInterfaceName(kReceiverVendorId, kReceiverProductId, "irsim-" + simulatorName,
                          SimulatorSpelling(socketPath));
}

}  // namespace

void ArrivalWatch::Start() {
  if (started_) return;
  // Set before anything is opened: Started() tells that Start ran, not that a source works, and a
  // source that failed is not tried again until Stop and a new Start.
  started_ = true;

  netlink_ = socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (netlink_ >= 0) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = access("/run/udev/control", F_OK) == 0 ? kUdevEvents : kKernelEvents;
    if (bind(netlink_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(netlink_);
      netlink_ = -1;
    }
  }

  std::optional<std::string> name = SimulatorName();
  std::optional<std::string> folder = name ? UserFolder(false) : std::nullopt;
  if (name && folder) {
    simulatorName_ = *name;
    folder_ = *folder;
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A socket that is there already is no arrival: it is listed like every present interface.
    if (inotify_ >= 0) WatchSimulatorFolder();
  }
}

void ArrivalWatch::Stop() {
  if (netlink_ >= 0) close(netlink_);
  if (inotify_ >= 0) close(inotify_);
  // Closing the inotify descriptor drops its watches with it, so their numbers are only reset. The
  // -1 values also make a second Stop, such as the destructor's, harmless and let Start begin
  // afresh.
  netlink_ = inotify_ = folderWatch_ = parentWatch_ = -1;
  simulatorName_.clear();
  started_ = false;
}

void ArrivalWatch::AddPollFds(std::vector<pollfd>& fds) const {
  if (netlink_ >= 0) fds.push_back({netlink_, POLLIN, 0});
  if (inotify_ >= 0) fds.push_back({inotify_, POLLIN, 0});
}

void ArrivalWatch::Collect(std::vector<std::string>& names) {
  if (netlink_ >= 0) CollectNetlink(names);
  if (inotify_ >= 0) CollectInotify(names);
}

void ArrivalWatch::WatchSimulatorFolder() {
  // IN_MOVED_TO catches a socket renamed into place, which raises no IN_CREATE. The call fails
  // when the folder is absent, is a symbolic link or is no folder, and the parent is then watched
  // instead.
  folderWatch_ = inotify_add_watch(inotify_, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW);
  if (folderWatch_ >= 0) {
    if (parentWatch_ >= 0) inotify_rm_watch(inotify_, parentWatch_);
    // Removing a watch queues a last IN_IGNORED event for it. With the field at -1 that event
    // matches neither watch in CollectInotify, since the kernel's watch numbers are positive.
    parentWatch_ = -1;
    return;
  }
  if (parentWatch_ < 0) {
    parentWatch_ = inotify_add_watch(inotify_, Parent(folder_).c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  }
}

void ArrivalWatch::CollectNetlink(std::vector<std::string>& names) {
  uint8_t message[8192];
  for (;;) {
    ssize_t size = recv(netlink_, message, sizeof message, MSG_DONTWAIT);
    if (size < 0 && (errno == EINTR || errno == ENOBUFS)) continue;  // ENOBUFS: some were lost
    // With the queue empty recv fails with EAGAIN, which is the normal way out of this loop.
    if (size <= 0) return;
    auto event = ParseUeventMessage(message, static_cast<size_t>(size));
    if (!event || event->action != "add" || event->subsystem != "hidraw") continue;
    // The device name may carry a folder ("/dev/hidraw3") or not ("hidraw3"); both give hidraw3,
    // the form the sysfs lookup and the interface name are given. Without a device name the last
    // part of the device path serves.
    std::string node = BaseName(event->devName.empty() ? event->devPath : event->devName);
    if (auto ids = SysfsHidId(node)) names.push_back(HidInterfaceName(ids->vendor, ids->product, node));
  }
}

void ArrivalWatch::CollectInotify(std::vector<std::string>& names) {
  // The records are read in place, so the buffer needs their alignment. It also has to hold at
  // least one record with the longest file name (16 + 256 bytes), or read would fail.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t size = read(inotify_, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return;
    bool folderAppeared = false;
    for (ssize_t offset = 0; offset < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      // len counts the NUL padding after the name, so it gives the step to the next record but not
      // the length of the name: a 5-letter name padded to 16 bytes moves the offset by 32. The
      // name itself ends at its first NUL.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      std::string name = event->len > 0 ? std::string(event->name) : std::string();
      if (event->wd == folderWatch_ && (event->mask & IN_IGNORED) != 0) {
        folderWatch_ = -1;  // the folder has gone; wait for it to come back
        // Although the folder has gone, this flag makes the code after the batch call
        // WatchSimulatorFolder, which falls back to the parent or finds the folder already made
        // again.
        folderAppeared = true;
      } else if (event->wd == folderWatch_ && name == BaseName(irsim::SocketPath(folder_, simulatorName_))) {
        // The event gives only a name, so the path is asked for anew, and nothing is reported when
        // there is none by now.
        if (std::optional<std::string> socket = SimulatorSocketPath()) {
          names.push_back(SimulatorInterfaceName(simulatorName_, *socket));
        }
      } else if (event->wd == parentWatch_ && name == BaseName(folder_)) {
        folderAppeared = true;
      }
    }
    // Done once the whole batch is read, so several events about the folder lead to one new
    // attempt, and none is made while the folder's watch still stands.
    if (folderAppeared && folderWatch_ < 0) {
      WatchSimulatorFolder();
      // The socket may have been made before the folder's watch existed.
      std::optional<std::string> socket = folderWatch_ >= 0 ? SimulatorSocketPath() : std::nullopt;
      if (socket) names.push_back(SimulatorInterfaceName(simulatorName_, *socket));
    }
  }
}

}  // namespace irdesk::linux_backend
