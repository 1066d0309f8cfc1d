// The receiver side of the simulated receiver's socket (platform/common/irsim_protocol.h), for the
// harnesses that start the real program with IRDESK_SIMULATOR set to kReceiverName.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/irsim/reports.h"

namespace irdesk::bench {

inline constexpr char kReceiverName[] = "bench";

// The receiver side of the simulated receiver's socket, as irsim serves it: accepts the program's
// connections, takes their role bytes and output reports, and sends input reports to the newest
// read connection.
class Receiver {
 public:
  ~Receiver() {
    for (const Connection& connection : connections_) close(connection.fd);
    if (listenFd_ >= 0) close(listenFd_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  bool Listen(const std::string& runtimeFolder) {
    std::string folder = runtimeFolder + "/irdesk";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (chmod(folder.c_str(), 0700) != 0) return false;
    path_ = folder + "/" + kReceiverName + ".sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           chmod(path_.c_str(), 0600) == 0 && listen(listenFd_, 8) == 0;
  }

  // The descriptors to watch, for the caller's poll.
  void AddPollFds(std::vector<pollfd>& fds) const {
    fds.push_back({listenFd_, POLLIN, 0});
    for (const Connection& connection : connections_) fds.push_back({connection.fd, POLLIN, 0});
  }

  // Takes whatever has come: new connections, role bytes, output reports.
  void Serve() {
    for (;;) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      connections_.push_back({fd, 0, ++serial_});
    }
    for (size_t i = 0; i < connections_.size();) {
      uint8_t packet[1024];
      ssize_t size = recv(connections_[i].fd, packet, sizeof packet, MSG_DONTWAIT);
      if (size < 0 && (errno == EAGAIN || errno == EINTR)) {
        ++i;
      } else if (size <= 0) {
        close(connections_[i].fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (connections_[i].role == 0 && size == 1) {
        connections_[i].role = packet[0];
      } else {
        ++outputReports_;
      }
    }
  }

  bool HasReader() const { return Reader() >= 0; }
  int OutputReports() const { return outputReports_; }

  // Writes one report to the newest read connection, waiting while its buffer is full.
  bool Send(const irsim::Report& report) {
    int fd = Reader();
    while (fd >= 0) {
      ssize_t sent = send(fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent == static_cast<ssize_t>(report.size())) return true;
      if (sent >= 0 || (errno != EAGAIN && errno != EINTR)) return false;
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, 100);
    }
    return false;
  }

 private:
  struct Connection {
    int fd;
    uint8_t role;
    uint64_t serial;
  };

  int Reader() const {
    const Connection* newest = nullptr;
    for (const Connection& connection : connections_) {
      if (connection.role == irsim::kRoleRead && (newest == nullptr || connection.serial > newest->serial)) {
        newest = &connection;
      }
    }
    return newest != nullptr ? newest->fd : -1;
  }

  std::string path_;
  int listenFd_ = -1;
  std::vector<Connection> connections_;
  uint64_t serial_ = 0;
  int outputReports_ = 0;
};

// A client's connection to the local socket at path (the remote-control server's), or -1.
inline int ConnectToLocalSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace irdesk::bench
