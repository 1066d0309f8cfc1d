// LocalSockets over Linux (platform/local_sockets.h): the sockets of sockets.h as handles of the
// backend's table, watched through one epoll descriptor that the event loop polls with the rest,
// so that a pass costs the same with 64 clients as with none. What the wait finds there is window
// input, as WSAAsyncSelect posts it; the pump hands it to the handlers.
//
// Finding whose program is at the far end of a TCP connection is the only work here that another
// user can cause at will, by connecting again and again: in one pass of the pump at most
// kRefusedLookupsPerPass connections are found to be another user's; the pass's later TCP
// connections are taken as another user's without a look, so that the handler closes them at once.
// A look costs some microseconds where the kernel's socket diagnostics answer, but a whole read of
// the TCP tables (milliseconds with thousands of sockets) where they do not; the same user's
// connections, which the limit of clients bounds, are not counted.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/sockets.h"
#include "platform/local_sockets.h"

namespace irdesk::linux_backend {

class LinuxLocalSockets final : public LocalSockets {
 public:
  static constexpr int kRefusedLookupsPerPass = 4;

  LinuxLocalSockets(EventLoop& loop, HandleTable& handles);
  ~LinuxLocalSockets() override;
  LinuxLocalSockets(const LinuxLocalSockets&) = delete;
  LinuxLocalSockets& operator=(const LinuxLocalSockets&) = delete;

  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override;
  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override;
  Handle AcceptConnection(Handle listener, PeerUser* peer) override;
  int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) override;
  int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) override;
  int32_t CloseSocket(Handle socket) override;

 private:
  using SocketEvents = std::vector<std::pair<std::shared_ptr<Socket>, uint32_t>>;

  Handle AddSocket(const std::shared_ptr<Socket>& socket);
  void WatchForRoom(Socket& socket, bool watch);
  // The loop's look at the epoll descriptor, and the pump's step that hands on what it found.
  void Took(EventLoop::Look look, std::span<const pollfd> polled);
  void TakeSocketEvents(SocketEvents& out);
  void DeliverSocketEvents();

  HandleTable& handles_;
  int socketPoll_ = -1;  // epoll over every socket, made with the first
  uint64_t lastSocketSerial_ = 0;
  std::unordered_map<uint64_t, std::shared_ptr<Socket>> socketsBySerial_;
  bool socketsReady_ = false;  // the last poll of the wait found a socket with something to hand on
  int refusedLookupsLeft_ = kRefusedLookupsPerPass;  // in this pass of the pump
  // What each pump's look took, for that pump's step; the newest last. A pump run from a handler
  // in between (a modal box's) takes and hands on its own first, so that each pump delivers what
  // its own look took.
  std::vector<SocketEvents> taken_;
};

}  // namespace irdesk::linux_backend
