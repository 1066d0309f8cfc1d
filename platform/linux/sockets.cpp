#include "platform/linux/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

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

// What AskSocketDiagnostics gives; *lasting, when there is no answer, tells whether the interface
// itself cannot answer (rather than this system for want of descriptors or memory).
long AskDiagnostics(const sockaddr_in& local, const sockaddr_in& remote, bool* lasting) {
  const auto fail = [lasting](bool always) {
    if (lasting != nullptr) *lasting = always;
    return kNoAnswer;
  };
  const int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return fail(errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;  // no dump: the one socket of these four values
  request.header.nlmsg_seq = 1;
  request.body.sdiag_family = AF_INET;  // an IPv6 socket with mapped addresses is found as well
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  request.body.id.idiag_sport = local.sin_port;
  request.body.id.idiag_dport = remote.sin_port;
  request.body.id.idiag_src[0] = local.sin_addr.s_addr;
  request.body.id.idiag_dst[0] = remote.sin_addr.s_addr;
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long owner = fail(false);
  if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
      static_cast<ssize_t>(sizeof request)) {
    // The kernel answers within the send: the reply is there, nothing is waited for.
    alignas(nlmsghdr) char reply[8192];
    ssize_t got = -1;
    do {
      got = recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    int left = got < 0 ? 0 : static_cast<int>(got);
    for (const auto* message = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_ERROR && message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
        owner = error->error == -ENOENT ? kNotFound : fail(error->error != -ENOBUFS && error->error != -ENOMEM);
        break;
      }
      if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        // A socket no program holds has no inode; a time-wait remnant also says root's.
        owner = found->idiag_inode == 0 ? -1 : static_cast<long>(found->idiag_uid);
        break;
      }
    }
  }
  close(fd);
  return owner;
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
  // Found by its two ends, which the kernel writes as the line's second and third fields; a search
  // of the text, not a parse of every line, as the table may hold tens of thousands.
  const std::string ends = " " + localAddress + " " + remoteAddress + " ";
  for (size_t at = listing.find(ends); at != std::string::npos; at = listing.find(ends, at + 1)) {
    const size_t begin = at + ends.size();
    const size_t lineEnd = listing.find('\n', begin);
    const std::string rest = listing.substr(begin, lineEnd == std::string::npos ? lineEnd : lineEnd - begin);
    unsigned state = 0;
    long uid = -1;
    unsigned long inode = 0;
    // state, tx_queue:rx_queue, tr:tm->when, retrnsmt, uid, timeout, inode
    if (std::sscanf(rest.c_str(), "%x %*x:%*x %*x:%*x %*x %ld %*d %lu", &state, &uid, &inode) == 3) {
      return inode == 0 ? -1 : uid;
    }
  }
  return -1;
}

long AskSocketDiagnostics(const sockaddr_in& local, const sockaddr_in& remote) {
  return AskDiagnostics(local, remote, nullptr);
}

long SearchTcpTables(const sockaddr_in& theirs, const sockaddr_in& mine) {
  for (bool mapped : {false, true}) {
    std::optional<std::string> listing = ReadWholeFile(mapped ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!listing) continue;
    const long owner = TcpSocketOwner(*listing, HexAddress(theirs.sin_addr.s_addr, ntohs(theirs.sin_port), mapped),
                                      HexAddress(mine.sin_addr.s_addr, ntohs(mine.sin_port), mapped));
    if (owner >= 0) return owner;
  }
  return -1;
}

long PeerOwner(const sockaddr_in& theirs, const sockaddr_in& mine, OwnerSource* source) {
  // The tables stay as the fallback because the interface is not everywhere: a kernel may be built
  // without inet_diag or tcp_diag (or have them as modules that cannot be loaded), and a sandbox
  // (seccomp, an LSM, some containers) may refuse netlink sockets. Refusing every TCP client there
  // would break the port, and serving them unchecked would serve other users; the tables give the
  // same answer, only at the cost of a whole read (bounded per pass by LinuxLocalSockets).
  //
  // Once the socket-diagnostics interface has shown that it cannot answer (a kernel without it,
  // or without its TCP part, or a sandbox that refuses its netlink sockets), it is not asked again:
  // a kernel that lacks a module would be asked to load it for every connection.
  static std::atomic<bool> diagnosticsCannotAnswer{false};
  if (!diagnosticsCannotAnswer.load(std::memory_order_relaxed)) {
    bool lasting = false;
    long owner = AskDiagnostics(theirs, mine, &lasting);
    if (owner == kNotFound) {
      // No such socket, or no TCP in the interface: the two say the same. The connection's own end
      // exists for as long as this program holds it, so the interface is asked for that one too.
      const long own = AskDiagnostics(mine, theirs, &lasting);
      owner = own >= -1 ? -1 : kNoAnswer;  // it answers: the peer's socket is gone
      if (own == kNotFound) lasting = true;
    }
    if (owner >= -1) {
      if (source != nullptr) *source = OwnerSource::kSocketDiagnostics;
      return owner;
    }
    // Short of descriptors or memory, the interface is asked again next time.
    if (lasting) diagnosticsCannotAnswer.store(true, std::memory_order_relaxed);
  }
  if (source != nullptr) *source = OwnerSource::kTcpTables;
  return SearchTcpTables(theirs, mine);
}

int AcceptPeer(const Socket& listener, PeerUser* peer, bool findOwner) {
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
  } else if (findOwner) {
    // The peer's socket is on this machine (the listener is on loopback only): the kernel's record
    // of it, found by both its ends, names the user who made it. It exists for as long as the
    // peer's socket does; not found counts as someone else.
    sockaddr_in mine{};
    socklen_t mineLength = sizeof mine;
    if (from.ss_family == AF_INET && getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) == 0) {
      const long owner = PeerOwner(reinterpret_cast<const sockaddr_in&>(from), mine);
      if (owner >= 0 && static_cast<uid_t>(owner) == geteuid()) user = PeerUser::kSame;
    }
  }
  if (peer != nullptr) *peer = user;
  return fd;
}

}  // namespace irdesk::linux_backend
