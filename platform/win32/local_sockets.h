// The Windows local sockets: TCP on 127.0.0.1 over Winsock. Every socket is in WSAAsyncSelect mode
// (which makes it non-blocking): its events are posted to a message-only window of this object, so
// the wait wakes for them as for any posted message and the message pump (or a modal box's loop)
// hands them to the handler. Connections inherit their listener's selection. There are no local
// (Unix-domain) sockets here.
#pragma once

#include "platform/win32/windows_api.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/local_sockets.h"

namespace irdesk::win32 {

class Win32LocalSockets final : public LocalSockets {
 public:
  Win32LocalSockets() = default;
  ~Win32LocalSockets() override;  // closes every socket, the window and Winsock
  Win32LocalSockets(const Win32LocalSockets&) = delete;
  Win32LocalSockets& operator=(const Win32LocalSockets&) = delete;

  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override;
  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override;
  Handle AcceptConnection(Handle listener, PeerUser* peer) override;
  int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) override;
  int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) override;
  int32_t CloseSocket(Handle socket) override;

  // A socket's event as WSAAsyncSelect posts it to the sockets' window.
  void HandleSocketMessage(WPARAM socket, LPARAM event);

 private:
  // Winsock started and the window created, on the first listener.
  bool SocketsReady();
  void CloseAllSockets();

  bool winsockStarted_ = false;
  HWND socketWindow_ = nullptr;
  std::unordered_map<Handle, std::shared_ptr<SocketHandler>> socketHandlers_;
  std::unordered_set<Handle> listeningSockets_;
};

}  // namespace irdesk::win32
