// The sockets of the remote-control server: TCP listeners on 127.0.0.1 and local (Unix-domain)
// listeners, their connections, and who is at the far end of one. Every descriptor is
// non-blocking and close-on-exec; the backend polls them in its wait and message pump.
#pragma once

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
// whose it is: SO_PEERCRED for a local socket, the owner of the peer's socket in /proc/net/tcp
// (or tcp6) for TCP; kOther when the owner cannot be found.
int AcceptPeer(const Socket& listener, PeerUser* peer);

// The owner (uid) of the TCP socket whose local end is localHex:localPort and remote end
// remoteHex:remotePort in a /proc/net/tcp listing, or -1. Addresses as the listing writes them.
long TcpSocketOwner(const std::string& listing, const std::string& localAddress, const std::string& remoteAddress);

}  // namespace irdesk::linux_backend
