// Local sockets: TCP on 127.0.0.1 and Unix-domain sockets, never blocking; what happens on one is
// handed to its handler from the message pump.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace irdesk {

// What a socket's handler is told, from the message pump; several may come together.
constexpr uint32_t kSocketAcceptable = 1;  // a listener has a connection waiting
constexpr uint32_t kSocketReadable = 2;    // data has come, or the connection has ended
constexpr uint32_t kSocketWritable = 4;    // room again after a send that could not take everything
using SocketHandler = std::function<void(Handle socket, uint32_t events)>;

// Whose program is at the far end of a connection, as far as the system can tell.
enum class PeerUser { kSame, kOther, kUnknown };

class LocalSockets {
 public:
  virtual ~LocalSockets() = default;

  // Listening and connected sockets are handles of their own, closed only by CloseSocket, and never
  // block: what happens on one is handed to its handler from the message pump (ProcessMessages),
  // as window input that ends the wait with count. A connection inherits its listener's handler.
  //
  // Listens for TCP connections on 127.0.0.1:port and on no other address. Returns the listener, or
  // 0 when the port cannot be had.
  virtual Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) = 0;
  // Listens on a local (Unix-domain) socket at path, of mode 0600; an empty path is the socket
  // "lircd" in the user's private folder (the one irsim's sockets are in). A socket left there by
  // an ended program is replaced; anything else at the path is left alone. Returns the listener,
  // or 0 (also on a system without local sockets). *where, when given, receives the path.
  virtual Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) = 0;
  // The next connection waiting at listener, or 0 when none is waiting. *peer tells whose program
  // connected: kOther also when the system could tell but the owner cannot be found.
  virtual Handle AcceptConnection(Handle listener, PeerUser* peer) = 0;
  // Takes up to size bytes that have come: their number, 0 when none are waiting, -1 when the
  // connection has ended (closed by the peer, or failed).
  virtual int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) = 0;
  // Hands bytes to the connection: the number it took (0 when it has no room; the handler is told
  // kSocketWritable once it has), or -1 when the connection has ended.
  virtual int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) = 0;
  // Closes a listener or a connection (a local listener's socket file goes too). Non-zero on
  // success; no handler hears of the socket afterwards.
  virtual int32_t CloseSocket(Handle socket) = 0;
};

}  // namespace irdesk
