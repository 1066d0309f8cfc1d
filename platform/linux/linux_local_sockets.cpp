/*
 * Keeps listening and connected sockets as handles and turns their readiness into handler calls.
 * AddSocket enters a socket in the epoll set, the handle table and the serial map; CloseSocket
 * takes it out of all three. A look of the wait only notes that something is ready. A look of the
 * pump collects the events, and the pump's later step calls the handlers, so the look must come
 * before its step.
 */
#include "platform/linux/linux_local_sockets.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace irdesk::linux_backend {

LinuxLocalSockets::LinuxLocalSockets(EventLoop& loop, HandleTable& handles) : handles_(handles) {
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) {
                         if (socketPoll_ >= 0) fds.push_back({socketPoll_, POLLIN, 0});
                       },
                       [this](EventLoop::Look look, std::span<const pollfd> polled) { Took(look, polled); }});
  // The flag is raised by the wait's look and lowered by the next pump's look.
  loop.AddPendingCheck(kQsWindowInput, [this] { return socketsReady_; });
  loop.AddPumpStep(PumpStep::kSockets, [this] { DeliverSocketEvents(); });
}

LinuxLocalSockets::~LinuxLocalSockets() {
  if (socketPoll_ >= 0) close(socketPoll_);
}

Handle LinuxLocalSockets::ListenOnLoopbackPort(uint16_t port, SocketHandler handler) {
  int fd = ListenLoopback(port);
  if (fd < 0) return 0;
  auto socket = std::make_shared<Socket>();
  socket->fd = fd;
  socket->listener = true;
  // Shared, because AcceptConnection gives this same handler object to each connection, so state
  // kept in it is common to them all.
  socket->handler = std::make_shared<SocketHandler>(std::move(handler));
  return AddSocket(socket);
}

Handle LinuxLocalSockets::ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) {
  const std::string target = path.empty() ? DefaultLocalSocketPath() : path;
  // Filled in before listening is tried, so a caller that gets 0 can still name the place that
  // failed.
  if (where != nullptr) *where = target.empty() ? "lircd in the per-user folder" : target;
  int fd = target.empty() ? -1 : ListenLocal(target);
  if (fd < 0) return 0;
  auto socket = std::make_shared<Socket>();
  socket->fd = fd;
  socket->listener = true;
  socket->local = true;
  socket->boundPath = target;
  socket->handler = std::make_shared<SocketHandler>(std::move(handler));
  return AddSocket(socket);
}

Handle LinuxLocalSockets::AcceptConnection(Handle listener, PeerUser* peer) {
  auto socket = handles_.Get<Socket>(listener);
  if (!socket || !socket->listener) return 0;
  // Starts as another user's, so a connection taken without a lookup is reported that way.
  PeerUser user = PeerUser::kOther;
  const bool findOwner = socket->local || refusedLookupsLeft_ > 0;
  int fd = AcceptPeer(*socket, &user, findOwner);
  if (fd < 0) return 0;
  // Charged only after a lookup was made, so the count cannot fall below zero; local sockets never
  // draw on it.
  if (!socket->local && findOwner && user == PeerUser::kOther) --refusedLookupsLeft_;
  if (peer != nullptr) *peer = user;
  auto connection = std::make_shared<Socket>();
  connection->fd = fd;
  connection->local = socket->local;
  connection->handler = socket->handler;
  return AddSocket(connection);
}

int32_t LinuxLocalSockets::ReceiveFromSocket(Handle handle, uint8_t* buffer, uint32_t size) {
  auto socket = handles_.Get<Socket>(handle);
  if (!socket || socket->listener || (buffer == nullptr && size > 0)) return -1;
  for (;;) {
    ssize_t got = recv(socket->fd, buffer, size, MSG_DONTWAIT);
    if (got > 0) return static_cast<int32_t>(got);
    // A receive of 0 bytes means the peer has closed, unless 0 were asked for; callers see -1 for
    // the close and 0 for "nothing yet".
    if (got == 0) return size == 0 ? 0 : -1;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

int32_t LinuxLocalSockets::SendToSocket(Handle handle, const uint8_t* bytes, uint32_t size) {
  auto socket = handles_.Get<Socket>(handle);
  if (!socket || socket->listener || (bytes == nullptr && size > 0)) return -1;
  if (size == 0) return 0;
  for (;;) {
    ssize_t sent = send(socket->fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) {
      // The caller must keep what was not taken: if 600 of 1000 bytes go out, this returns 600 and
      // kSocketWritable later tells it to send the other 400.
      if (static_cast<uint32_t>(sent) < size) WatchForRoom(*socket, true);
      return static_cast<int32_t>(sent);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WatchForRoom(*socket, true);
      return 0;
    }
    return -1;
  }
}

int32_t LinuxLocalSockets::CloseSocket(Handle handle) {
  auto socket = handles_.Get<Socket>(handle);
  if (!socket) return 0;
  // Removed explicitly because events being delivered may still hold the socket, which keeps its
  // descriptor open and would leave it in the epoll set.
  epoll_ctl(socketPoll_, EPOLL_CTL_DEL, socket->fd, nullptr);
  socketsBySerial_.erase(socket->serial);
  handles_.Remove(handle);  // the object closes the descriptor (and removes a local listener's file)
  return 1;
}

// Each socket is known to the epoll descriptor by a serial number that is never given again, so
// an event of a socket closed meanwhile finds nothing, whatever its handle has become.
Handle LinuxLocalSockets::AddSocket(const std::shared_ptr<Socket>& socket) {
  if (socketPoll_ < 0) socketPoll_ = epoll_create1(EPOLL_CLOEXEC);
  socket->serial = ++lastSocketSerial_;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = socket->serial;
  // On failure nothing has been registered, so the socket goes when its creator's pointer does.
  if (socketPoll_ < 0 || epoll_ctl(socketPoll_, EPOLL_CTL_ADD, socket->fd, &event) != 0) return 0;
  socket->handle = handles_.Add(socket);
  socketsBySerial_[socket->serial] = socket;
  return socket->handle;
}

void LinuxLocalSockets::WatchForRoom(Socket& socket, bool watch) {
  // wantWrite mirrors whether EPOLLOUT is asked for, which saves a system call when nothing
  // changes.
  if (socket.wantWrite == watch) return;
  socket.wantWrite = watch;
  epoll_event event{};
  // The watch is level-triggered, and an idle socket nearly always has room, so a standing
  // EPOLLOUT would end wait after wait.
  event.events = watch ? (EPOLLIN | EPOLLOUT) : static_cast<uint32_t>(EPOLLIN);
  event.data.u64 = socket.serial;
  epoll_ctl(socketPoll_, EPOLL_CTL_MOD, socket.fd, &event);
}

void LinuxLocalSockets::Took(EventLoop::Look look, std::span<const pollfd> polled) {
  if (look == EventLoop::Look::kWait) {
    if (AnyReady(polled)) socketsReady_ = true;
    return;
  }
  // What the sockets have is taken now and handed on by the pump's step, once the poll list is
  // done with.
  socketsReady_ = false;
  // Added even when nothing is ready, since each pump's step removes one entry; otherwise a nested
  // pump could take the outer one's events.
  taken_.emplace_back();
  if (AnyReady(polled)) TakeSocketEvents(taken_.back());
}

void LinuxLocalSockets::TakeSocketEvents(SocketEvents& out) {
  epoll_event events[64];
  const int count = epoll_wait(socketPoll_, events, 64, 0);  // the rest, if any, at the next pass
  for (int i = 0; i < count; ++i) {
    auto found = socketsBySerial_.find(events[i].data.u64);
    if (found == socketsBySerial_.end()) continue;
    const std::shared_ptr<Socket>& socket = found->second;
    uint32_t what = 0;
    if (socket->listener) {
      what = kSocketAcceptable;
    } else {
      // Hang-ups and errors count as readable, so that the handler's next receive finds the end or
      // the failure.
      if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) what |= kSocketReadable;
      if ((events[i].events & EPOLLOUT) != 0 && socket->wantWrite) {
        // Each notice of room is given once; another short send asks for it again.
        WatchForRoom(*socket, false);
        what |= kSocketWritable;
      }
    }
    if (what != 0) out.emplace_back(socket, what);
  }
}

// Hands each socket's events to its handler, unless an earlier handler has closed it (its handle
// may by then belong to another socket).
void LinuxLocalSockets::DeliverSocketEvents() {
  refusedLookupsLeft_ = kRefusedLookupsPerPass;
  if (taken_.empty()) return;
  // Moved out before any handler runs, because a handler may pump again and change taken_.
  const SocketEvents events = std::move(taken_.back());
  taken_.pop_back();
  for (const auto& [socket, what] : events) {
    if (socketsBySerial_.count(socket->serial) == 0) continue;  // closed by an earlier handler
    std::shared_ptr<SocketHandler> handler = socket->handler;
    if (handler && *handler) (*handler)(socket->handle, what);
  }
}

}  // namespace irdesk::linux_backend
