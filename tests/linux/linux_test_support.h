// Test stand-ins for the world outside the Linux backend: the simulated receiver's side of its
// socket (what irsim does: listen in the per-user folder, take the role byte, send reports,
// unplug).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_host.h"

namespace irdesk::testing {

using test_support::ScopedEnvironment;
using test_support::TempFolder;

// The receiver side of the simulator link in a private runtime folder of the test's own, in its
// per-user folder: `folder` there (another name than "irdesk" is one of the later candidates).
class FakeReceiver {
 public:
  explicit FakeReceiver(const std::string& name = "test-receiver", const std::string& folder = "irdesk")
      : name_(name),
        runtime_("XDG_RUNTIME_DIR", runtime.path()),
        simulator_("IRDESK_SIMULATOR", name),
        folder_(runtime.path() + "/" + folder),
        socketPath_(folder_ + "/" + name + ".sock") {
    mkdir(folder_.c_str(), 0700);
  }
  ~FakeReceiver() {
    for (int fd : connections_) close(fd);
    Unplug();
  }
  FakeReceiver(const FakeReceiver&) = delete;
  FakeReceiver& operator=(const FakeReceiver&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& socketPath() const { return socketPath_; }

  // Makes the socket and listens on it (the receiver is present).
  void Plug() {
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(listen(listener_, 8), 0);
  }

  // Closes every connection and removes the socket.
  void Unplug() {
    for (int fd : connections_) close(fd);
    connections_.clear();
    if (listener_ >= 0) {
      close(listener_);
      listener_ = -1;
      unlink(socketPath_.c_str());
    }
  }

  // Takes the next connection and its role byte; -1 when none comes within a second.
  int Accept(char* role = nullptr) {
    pollfd entry{listener_, POLLIN, 0};
    if (poll(&entry, 1, 1000) != 1) return -1;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return -1;
    connections_.push_back(fd);
    char byte = 0;
    pollfd data{fd, POLLIN, 0};
    if (poll(&data, 1, 1000) != 1 || recv(fd, &byte, 1, 0) != 1) return -1;
    if (role != nullptr) *role = byte;
    return fd;
  }

  static void Send(int connection, const std::vector<uint8_t>& packet) {
    ASSERT_EQ(send(connection, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
  }

  // The next packet on a connection, empty when none comes within a second.
  static std::vector<uint8_t> Receive(int connection) {
    pollfd entry{connection, POLLIN, 0};
    if (poll(&entry, 1, 1000) != 1) return {};
    std::vector<uint8_t> packet(256);
    ssize_t size = recv(connection, packet.data(), packet.size(), 0);
    packet.resize(size > 0 ? static_cast<size_t>(size) : 0);
    return packet;
  }

  TempFolder runtime;

 private:
  std::string name_;
  ScopedEnvironment runtime_;
  ScopedEnvironment simulator_;
  std::string folder_;
  std::string socketPath_;
  int listener_ = -1;
  std::vector<int> connections_;
};

// A 64-byte report: the given first bytes, zeros after them.
inline std::vector<uint8_t> Report(std::initializer_list<uint8_t> first) {
  std::vector<uint8_t> report(first);
  report.resize(64, 0);
  return report;
}

// The file name of the process's program, or empty.
inline std::string ExecutableName(pid_t pid) {
  char target[4096];
  const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target);
  if (length <= 0) return {};
  const std::string path(target, static_cast<size_t>(length));
  return path.substr(path.rfind('/') + 1);
}

}  // namespace irdesk::testing
