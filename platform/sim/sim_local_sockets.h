// The local-sockets fake: listeners, and the far ends of their connections played by the test.
// What happens on a socket reaches its handler as window input, as the system posts socket events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/local_sockets.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

// The far end of a connection to one of the program's listeners, played by the test.
struct Peer {
  Handle listener = 0;
  PeerUser user = PeerUser::kSame;
  Handle socket = 0;  // the program's end, once accepted (0 before, and after its close)
  bool accepted = false;
  bool closedByProgram = false;
  bool closedByPeer = false;
  std::string toProgram;   // sent by the peer, not yet received by the program
  std::string received;    // every byte the program has sent it
  size_t room = SIZE_MAX;  // bytes the connection still takes before it is full
  bool wantsRoom = false;  // a send found it full: the program hears of room when it has some
};

class SimLocalSockets : public LocalSockets, public SimFake {
 public:
  explicit SimLocalSockets(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================

  // Listeners: handle -> what was asked ("tcp 8765" or "local PATH"); failListen makes every
  // listen fail. Socket handles come from their own range.
  std::map<Handle, std::string> listeners;
  bool failListen = false;
  // A peer connects to the listener: posted as window input that tells the listener's handler.
  // Returns the peer's index in peers.
  size_t Connect(Handle listener, PeerUser user = PeerUser::kSame);
  // The peer sends bytes / closes its end: the program's handler hears of it as window input.
  void PeerSends(size_t peer, std::string bytes);
  void PeerCloses(size_t peer);
  // The peer reads: its connection has room for more bytes again.
  void PeerMakesRoom(size_t peer, size_t bytes);
  std::vector<Peer> peers;
  size_t OpenSocketCount() const;

  // ===== LocalSockets ===========================================================================
  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override;
  // An empty path is the default socket of a user whose private folder is /run/user/1000/irdesk.
  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override;
  Handle AcceptConnection(Handle listener, PeerUser* peer) override;
  int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) override;
  int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) override;
  int32_t CloseSocket(Handle socket) override;

 private:
  Handle NewSocketHandle();
  void TellSocket(Handle socket, uint32_t events);

  // Listener or connection -> its handler; connection -> its peer's index.
  std::map<Handle, SocketHandler> socketHandlers_;
  std::map<Handle, size_t> connections_;
  Handle nextSocket_ = 0x40010;
};

}  // namespace irdesk::sim
