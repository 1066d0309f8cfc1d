// irsim's receiver on Linux: the SOCK_SEQPACKET socket NAME.sock in the per-user folder of mode
// 0700 that irdesk uses too ($XDG_RUNTIME_DIR/irdesk, or /tmp/irdesk-UID; a later candidate when
// that one is not this user's: platform/linux/user_folder.h). Without such a folder irsim does not
// serve. NAME.sock.lock, held with flock for irsim's whole run, keeps a second irsim of the same
// name from taking the socket over. The socket is removed at unplug, at exit and on SIGINT,
// SIGTERM and SIGHUP; NAME.sock.arrival (upper-case ids asked for) at exit and on those signals.
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/user_folder.h"
#include "tools/irsim/transport.h"
#include "tools/irsim/transport_common.h"

namespace irdesk::irsim {
namespace {

// The socket path, for the signal handler to remove (empty while unplugged), and the file that
// asks for upper-case ids in the arrivals (empty when irsim made none).
char gSocketPath[sizeof(sockaddr_un{}.sun_path)];
char gSpellingPath[sizeof gSocketPath + 16];

extern "C" void RemoveSocketAndExit(int signalNumber) {
  if (gSocketPath[0] != '\0') unlink(gSocketPath);
  if (gSpellingPath[0] != '\0') unlink(gSpellingPath);
  _exit(128 + signalNumber);
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

struct Connection {
  int fd = -1;
  Role role = Role::kUnknown;
  uint64_t serial = 0;  // order of acceptance: the newest reader gets the input
};

// The poll timeout until `deadline`: -1 (no limit) when not `limited`.
int RemainingMs(bool limited, Clock::time_point deadline) { return limited ? MsLeft<int>(deadline) : -1; }

class LinuxTransport final : public Transport {
 public:
  explicit LinuxTransport(OutputHandler onOutput) : onOutput_(std::move(onOutput)) {}

  ~LinuxTransport() override {
    Unplug();
    if (gSpellingPath[0] != '\0') {
      gSpellingPath[0] = '\0';
      unlink(spellingPath_.c_str());
    }
    if (lockFd_ >= 0) close(lockFd_);
  }

  bool Open(const std::string& name, bool upperCaseIds, std::string& error) override {
    std::optional<std::string> folder = linux_backend::UserFolder(true);
    if (!folder) {
      error = "no private folder to serve in; refusing to serve";
      return false;
    }
    socketPath_ = SocketPath(*folder, name);
    if (socketPath_.size() >= sizeof gSocketPath) {
      error = "socket path " + socketPath_ + " is too long";
      return false;
    }
    // Named after the socket, so that no receiver name can meet the program's own irdesk.lock.
    std::string lockPath = socketPath_ + ".lock";
    lockFd_ = linux_backend::OpenOwnFile(lockPath);
    if (lockFd_ < 0) {
      error = ErrnoText("cannot open " + lockPath);
      return false;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
      error = errno == EWOULDBLOCK ? "a simulated receiver called " + name + " is already running"
                                   : ErrnoText("cannot lock " + lockPath);
      return false;
    }
    struct sigaction action {};
    action.sa_handler = RemoveSocketAndExit;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
    // A closed stdout or connection must give an error result, not end irsim without clean-up.
    signal(SIGPIPE, SIG_IGN);
    // Before the socket appears, so that the program sees it with its first arrival.
    if (!WriteSpelling(upperCaseIds, error)) return false;
    return Listen(error);
  }

  bool WaitForReader(int timeoutMs) override {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (NewestReader() == nullptr) {
      int left = RemainingMs(timeoutMs >= 0, deadline);
      if (left == 0) return false;
      PollOnce(left, -1);
    }
    return true;
  }

  bool Send(const Report& report) override {
    for (;;) {
      Connection* reader = NewestReader();
      if (reader == nullptr) return false;
      ssize_t sent = send(reader->fd, report.data(), report.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent == static_cast<ssize_t>(report.size())) return true;
      if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
        PollOnce(-1, reader->fd);  // the program has not read enough yet
        continue;
      }
      Drop(reader->serial);  // EPIPE, ECONNRESET: the program closed it
    }
  }

  void Serve(uint32_t ms) override {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (int left = RemainingMs(true, deadline); left > 0; left = RemainingMs(true, deadline)) {
      PollOnce(left, -1);
    }
  }

  void Drain(uint32_t capMs) override {
    constexpr int kCheckMs = 5;  // nothing signals "read by the peer", so look again this often
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(capMs);
    for (;;) {
      bool pending = false;
      for (const Connection& connection : connections_) {
        int unread = 0;
        if (connection.role == Role::kRead && ioctl(connection.fd, SIOCOUTQ, &unread) == 0 && unread > 0) {
          pending = true;
        }
      }
      int left = RemainingMs(true, deadline);
      if (!pending || left == 0) return;
      PollOnce(left < kCheckMs ? left : kCheckMs, -1);
    }
  }

  // The socket goes first, so that a program whose read fails finds the receiver gone.
  void Unplug() override {
    if (listenFd_ >= 0) {
      gSocketPath[0] = '\0';
      unlink(socketPath_.c_str());
      close(listenFd_);
      listenFd_ = -1;
    }
    for (Connection& connection : connections_) close(connection.fd);
    connections_.clear();
  }

  bool Plug(std::string& error) override { return Listen(error); }

 private:
  // Makes the file that asks for upper-case ids (written whole under another name, then renamed),
  // or removes one that an irsim killed before its clean-up left.
  bool WriteSpelling(bool upperCaseIds, std::string& error) {
    spellingPath_ = ArrivalSpellingPath(socketPath_);
    if (!upperCaseIds) {
      unlink(spellingPath_.c_str());
      return true;
    }
    const std::string temporary = spellingPath_ + ".new";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok =
        fd >= 0 && write(fd, kUpperCaseIdsWord, kUpperCaseIdsWordSize) == static_cast<ssize_t>(kUpperCaseIdsWordSize);
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok || rename(temporary.c_str(), spellingPath_.c_str()) != 0) {
      error = ErrnoText("cannot write " + spellingPath_);
      unlink(temporary.c_str());
      return false;
    }
    std::memcpy(gSpellingPath, spellingPath_.c_str(), spellingPath_.size() + 1);
    return true;
  }

  // Creates the listening socket; its appearance in the folder is the program's arrival.
  bool Listen(std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    // A socket left by an irsim that was killed; the lock says no other irsim serves it.
    unlink(socketPath_.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
      error = ErrnoText("cannot make a socket");
      return false;
    }
    if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        chmod(socketPath_.c_str(), 0600) != 0 || listen(listenFd_, 8) != 0) {
      error = ErrnoText("cannot serve " + socketPath_);
      close(listenFd_);
      listenFd_ = -1;
      unlink(socketPath_.c_str());
      return false;
    }
    std::memcpy(gSocketPath, socketPath_.c_str(), socketPath_.size() + 1);
    return true;
  }

  Connection* NewestReader() {
    Connection* newest = nullptr;
    for (Connection& connection : connections_) {
      if (connection.role == Role::kRead && (newest == nullptr || connection.serial > newest->serial)) {
        newest = &connection;
      }
    }
    return newest;
  }

  void Drop(uint64_t serial) {
    for (size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i].serial == serial) {
        close(connections_[i].fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
    }
  }

  // Waits up to `timeoutMs` (-1: no limit) for a connection, a packet, or room to send on
  // `writeFd`, and handles what has arrived.
  void PollOnce(int timeoutMs, int writeFd) {
    std::vector<pollfd> fds;
    if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
    for (const Connection& connection : connections_) {
      short events = connection.fd == writeFd ? POLLIN | POLLOUT : POLLIN;
      fds.push_back({connection.fd, events, 0});
    }
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return;
    std::vector<uint64_t> ready;
    for (const pollfd& entry : fds) {
      if (entry.fd == listenFd_ || (entry.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      for (const Connection& connection : connections_) {
        if (connection.fd == entry.fd) ready.push_back(connection.serial);
      }
    }
    for (uint64_t serial : ready) Receive(serial);
    if (listenFd_ >= 0 && (fds[0].revents & POLLIN) != 0) Accept();
  }

  void Accept() {
    for (;;) {
      int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      connections_.push_back({fd, Role::kUnknown, ++lastSerial_});
    }
  }

  // Takes every packet waiting on one connection; drops the connection when the program closed it.
  void Receive(uint64_t serial) {
    uint8_t packet[1024];
    for (;;) {
      Connection* connection = nullptr;
      for (Connection& candidate : connections_) {
        if (candidate.serial == serial) connection = &candidate;
      }
      if (connection == nullptr) return;
      ssize_t size = recv(connection->fd, packet, sizeof packet, MSG_DONTWAIT);
      if (size < 0 && (errno == EAGAIN || errno == EINTR)) return;
      if (size <= 0) {
        Drop(serial);
        return;
      }
      if (!TakePacket(connection->role, packet, static_cast<size_t>(size), onOutput_)) {
        Drop(serial);
        return;
      }
    }
  }

  OutputHandler onOutput_;
  std::string socketPath_;
  std::string spellingPath_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  std::vector<Connection> connections_;
  uint64_t lastSerial_ = 0;
};

}  // namespace

std::unique_ptr<Transport> CreateTransport(OutputHandler onOutput) {
  return std::make_unique<LinuxTransport>(std::move(onOutput));
}

}  // namespace irdesk::irsim
