/*
 * Plays both ends of local stream sockets in memory: the test drives the peers, and the program
 * listens, accepts, receives, sends and closes. The two ends meet in a Peer entry, which holds the
 * bytes on their way to the program, the bytes received from it and the room left for more. A
 * peer's index stays its name for the test, while the program knows it by a socket handle given at
 * accept. Events reach the program's handlers as posted input, so a handler runs when the world
 * processes that input and not inside the call that caused it.
 */
#include "platform/sim/sim_local_sockets.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;

Handle SimLocalSockets::NewSocketHandle() {
  // Handles go up by 4 and are not given out again, so an event still posted for a closed socket
  // cannot reach a newer one.
  Handle handle = nextSocket_;
  nextSocket_ += 4;
  return handle;
}

// Posted as window input, as the system posts socket events; the handler of a socket closed
// meanwhile hears nothing.
void SimLocalSockets::TellSocket(Handle socket, uint32_t events) {
  world.PostInput([this, socket, events] {
    auto handler = socketHandlers_.find(socket);
    if (handler == socketHandlers_.end()) return;
    SocketHandler call = handler->second;  // the handler may close the socket
    call(socket, events);
  });
}

// ===== The peers =================================================================================

size_t SimLocalSockets::Connect(Handle listener, PeerUser user) {
  Peer peer;
  peer.listener = listener;
  peer.user = user;
  peers.push_back(peer);
  // The peer only waits here; it has no socket until AcceptConnection takes it. The returned index
  // serves the other Peer calls.
  TellSocket(listener, kSocketAcceptable);
  return peers.size() - 1;
}

void SimLocalSockets::PeerSends(size_t index, std::string bytes) {
  Peer& peer = peers.at(index);
  peer.toProgram += bytes;
  // Before the accept there is no socket to tell. The bytes are kept, and AcceptConnection posts
  // the event for them.
  if (peer.socket != 0) TellSocket(peer.socket, kSocketReadable);
}

void SimLocalSockets::PeerCloses(size_t index) {
  Peer& peer = peers.at(index);
  peer.closedByPeer = true;
  // Closing is told as readable: the program learns of it when ReceiveFromSocket returns -1.
  if (peer.socket != 0) TellSocket(peer.socket, kSocketReadable);
}

void SimLocalSockets::PeerMakesRoom(size_t index, size_t bytes) {
  Peer& peer = peers.at(index);
  // Stops at SIZE_MAX instead of wrapping round to a small number, which would close off a peer
  // with nearly unlimited room.
  peer.room = peer.room > SIZE_MAX - bytes ? SIZE_MAX : peer.room + bytes;
  // Told only after a send fell short, and once per shortfall: the mark is cleared until another
  // send is cut.
  if (peer.wantsRoom && peer.socket != 0) {
    peer.wantsRoom = false;
    TellSocket(peer.socket, kSocketWritable);
  }
}

size_t SimLocalSockets::OpenSocketCount() const { return listeners.size() + connections_.size(); }

// ===== The program's end =========================================================================

Handle SimLocalSockets::ListenOnLoopbackPort(uint16_t port, SocketHandler handler) {
  Handle result = 0;
  if (!failListen) {
    result = NewSocketHandle();
    listeners[result] = "tcp ";
    listeners[result] += std::to_string(port);
    socketHandlers_[result] = std::move(handler);
  }
  world.Record("ListenOnLoopbackPort", Args(port), result);
  return result;
}

Handle SimLocalSockets::ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) {
  const std::string target = path.empty() ? "/run/user/1000/irdesk/lircd" : path;
  // Written even when listening fails, so the caller can name the path in its message.
  if (where != nullptr) *where = target;
  Handle result = 0;
  if (!failListen) {
    result = NewSocketHandle();
    listeners[result] = "local " + target;
    socketHandlers_[result] = std::move(handler);
  }
  world.Record("ListenOnLocalSocket", Args(path), result);
  return result;
}

Handle SimLocalSockets::AcceptConnection(Handle listener, PeerUser* user) {
  Handle result = 0;
  if (listeners.count(listener) != 0) {
    for (size_t i = 0; i < peers.size(); ++i) {
      Peer& peer = peers[i];
      // Takes the peer that has waited longest on this listener; the result is 0 when none waits.
      if (peer.listener != listener || peer.accepted) continue;
      peer.accepted = true;
      peer.socket = result = NewSocketHandle();
      connections_[result] = i;
      // The connection gets its own copy of the listener's handler, so it goes on hearing events
      // after the listener is closed.
      socketHandlers_[result] = socketHandlers_[listener];
      if (user != nullptr) *user = peer.user;
      if (!peer.toProgram.empty() || peer.closedByPeer) TellSocket(result, kSocketReadable);
      break;
    }
  }
  world.Record("AcceptConnection", Args(listener), result);
  return result;
}

int32_t SimLocalSockets::ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) {
  int32_t result = -1;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    // Waiting bytes come before the news of the close. With 10 bytes, a size of 4 and a closed
    // peer, the calls return 4, 4, 2 and then -1. On an open peer, 0 means nothing to read for
    // now.
    if (!peer.toProgram.empty()) {
      const size_t n = std::min<size_t>(size, peer.toProgram.size());
      std::memcpy(buffer, peer.toProgram.data(), n);
      peer.toProgram.erase(0, n);
      result = static_cast<int32_t>(n);
    } else {
      result = peer.closedByPeer ? -1 : 0;
    }
  }
  world.Record("ReceiveFromSocket", Args(socket, size), result);
  return result;
}

int32_t SimLocalSockets::SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) {
  int32_t result = -1;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    if (!peer.closedByPeer) {
      // Takes what fits: with room for 3, a send of 5 returns 3 and asks for a kSocketWritable
      // event. The caller must send the rest again.
      const size_t n = std::min<size_t>(size, peer.room);
      peer.received.append(reinterpret_cast<const char*>(bytes), n);
      peer.room -= n;
      if (n < size) peer.wantsRoom = true;
      result = static_cast<int32_t>(n);
    }
  }
  world.Record("SendToSocket", Args(socket, size), result);
  return result;
}

int32_t SimLocalSockets::CloseSocket(Handle socket) {
  int32_t result = 0;
  auto connection = connections_.find(socket);
  if (connection != connections_.end()) {
    Peer& peer = peers[connection->second];
    peer.closedByProgram = true;
    // Stops further events for this socket. The peer's entry stays, so the test can still read
    // what it received, and accepted stays set, so it is not accepted twice.
    peer.socket = 0;
    connections_.erase(connection);
    socketHandlers_.erase(socket);
    result = 1;
  } else if (listeners.erase(socket) != 0) {
    socketHandlers_.erase(socket);
    result = 1;
  }
  world.Record("CloseSocket", Args(socket), result);
  return result;
}

}  // namespace irdesk::sim
