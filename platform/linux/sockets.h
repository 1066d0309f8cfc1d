// The sockets of the remote-control server: TCP listeners on 127.0.0.1 and local (Unix-domain)
// listeners, their connections, and who is at the far end of one. Every descriptor is
// non-blocking and close-on-exec; the backend polls them in its wait and message pump.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/handle_table.h"
#include "platform/os.h"

namespace irdesk::linux_backend {

struct Socket : Object {
  ~Socket() override;
  int fd = -1;
  Handle handle = 0;    // its value in the backend's table
  uint64_t serial = 0;  // never reused: what the backend's epoll knows it by
  bool listener = false;
  bool local = false;      // a Unix-domain socket
  bool wantWrite = false;  // a send was short: the handler hears of room
  std::string boundPath;   // a local listener's socket file, removed with it
  std::shared_ptr<SocketHandler> handler;
};

// A listening TCP socket on 127.0.0.1:port, or -1.
int ListenLoopback(uint16_t port);

// A listening local socket at path, mode 0600, or -1. A socket file already there is replaced
// only when it is this user's and nobody listens on it; anything else at path stays.
int ListenLocal(const std::string& path);

// The socket "lircd" in the per-user folder (made when missing), or "" when there is none.
std::string DefaultLocalSocketPath();

// The next waiting connection of the listener (non-blocking, close-on-exec), or -1; peer tells
// whose it is: SO_PEERCRED for a local socket, the owner of the peer's socket (PeerOwner) for TCP;
// kOther when the owner cannot be found. With findOwner false a TCP peer is kOther without a
// look: the caller closes it at once.
int AcceptPeer(const Socket& listener, PeerUser* peer, bool findOwner = true);

// Where the owner of a TCP peer was found.
enum class OwnerSource { kSocketDiagnostics, kTcpTables };

// The user (uid) whose program holds the TCP socket at the far end of one of this program's
// connections on this machine: theirs is that socket's address (the connection's peer), mine the
// connection's own (IPv4; a peer's IPv6 socket with IPv4-mapped addresses is found as well). -1 when
// it cannot be found, or no program holds it any more (closed: at most its time-wait remnant is left).
// Asked of the kernel's socket-diagnostics interface for exactly that socket, which costs the same
// however many sockets the machine has; where that interface cannot answer, searched for in the TCP
// tables (/proc/net/tcp, then tcp6), which the kernel writes out whole for every read. *source,
// when given, tells which answered.
long PeerOwner(const sockaddr_in& theirs, const sockaddr_in& mine, OwnerSource* source = nullptr);

// What PeerOwner asks of each alone. The socket-diagnostics interface: the uid, -1 (no program
// holds the socket), kNotFound (no such socket, or the interface lacks TCP) or kNoAnswer (it
// cannot be asked at all).
constexpr long kNotFound = -2;
constexpr long kNoAnswer = -3;
long AskSocketDiagnostics(const sockaddr_in& local, const sockaddr_in& remote);
// The TCP tables: the uid, or -1.
long SearchTcpTables(const sockaddr_in& theirs, const sockaddr_in& mine);

// The owner (uid) of the TCP socket whose local end is localAddress and remote end remoteAddress
// in a /proc/net/tcp listing, or -1 (also for an entry no program holds: inode 0, as a time-wait
// remnant, which the kernel lists as root's). Addresses as the listing writes them.
long TcpSocketOwner(const std::string& listing, const std::string& localAddress, const std::string& remoteAddress);

}  // namespace irdesk::linux_backend
