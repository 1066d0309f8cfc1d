#include "platform/linux/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/linux/profile_file.h"
#include "platform/linux/user_folder.h"

namespace irdesk::linux_backend {
namespace {

constexpr int kBacklog = 16;
constexpr char kDefaultSocketName[] = "lircd";

bool LocalAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Whether a program listens on the local socket at path.
bool SomeoneListens(const sockaddr_un& address) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot tell: the file stays
  bool listening = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return listening;
}

std::string HexAddress(uint32_t rawAddress, uint16_t port, bool mapped) {
  char text[64];
  // The kernel prints the address's 32-bit words as they lie in memory, and the port in host order.
  std::snprintf(text, sizeof text, "%s%08X:%04X", mapped ? "0000000000000000FFFF0000" : "", rawAddress, port);
  return text;
}

}  // namespace

Socket::~Socket() {
  if (fd >= 0) close(fd);
  if (!boundPath.empty()) unlink(boundPath.c_str());
}

int ListenLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A restart may bind while the last run's connections linger in TIME_WAIT; Linux still refuses
  // a second listener on the port.
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, kBacklog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ListenLocal(const std::string& path) {
  sockaddr_un address;
  if (!LocalAddress(path, address)) return -1;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0) {
    // Only a socket of ours that nobody serves any more (a program that ended without removing
    // it) is replaced.
    if (!S_ISSOCK(info.st_mode) || info.st_uid != geteuid() || SomeoneListens(address)) return -1;
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The file is made 0600 at once: no moment in which another user could connect.
  const mode_t previous = umask(0177);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  umask(previous);
  if (!bound || chmod(path.c_str(), 0600) != 0 || listen(fd, kBacklog) != 0) {
    if (bound) unlink(path.c_str());
    close(fd);
    return -1;
  }
  return fd;
}

std::string DefaultLocalSocketPath() {
  const std::optional<std::string> folder = UserFolder(true);
  if (!folder) return "";
  return *folder + "/" + kDefaultSocketName;
}

long TcpSocketOwner(const std::string& listing, const std::string& localAddress, const std::string& remoteAddress) {
  std::istringstream lines(listing);
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
    if (local == localAddress && remote == remoteAddress) return uid;
  }
  return -1;
}

int AcceptPeer(const Socket& listener, PeerUser* peer) {
  sockaddr_storage from{};
  socklen_t fromLength = sizeof from;
  int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&from), &fromLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  PeerUser user = PeerUser::kOther;
  if (listener.local) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == geteuid()) {
      user = PeerUser::kSame;
    }
  } else {
    // The peer's socket is on this machine (the listener is on loopback only): its entry in the
    // kernel's TCP table, found by both its ends, names the user who made it. It exists for as
    // long as the peer's socket does; not found counts as someone else.
    sockaddr_in mine{};
    socklen_t mineLength = sizeof mine;
    if (from.ss_family == AF_INET && getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) == 0) {
      const auto& theirs = reinterpret_cast<const sockaddr_in&>(from);
      long owner = -1;
      for (bool mapped : {false, true}) {
        std::optional<std::string> listing = ReadWholeFile(mapped ? "/proc/net/tcp6" : "/proc/net/tcp");
        if (!listing) continue;
        owner = TcpSocketOwner(*listing, HexAddress(theirs.sin_addr.s_addr, ntohs(theirs.sin_port), mapped),
                               HexAddress(mine.sin_addr.s_addr, ntohs(mine.sin_port), mapped));
        if (owner >= 0) break;
      }
      if (owner >= 0 && static_cast<uid_t>(owner) == geteuid()) user = PeerUser::kSame;
    }
  }
  if (peer != nullptr) *peer = user;
  return fd;
}

}  // namespace irdesk::linux_backend
