// Winsock's headers come before windows.h, which local_sockets.h brings.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "platform/win32/local_sockets.h"

namespace irdesk::win32 {
namespace {

constexpr char kSocketWindowClass[] = "irdeskSockets";
// From the WM_APP range, which the system leaves to programs.
constexpr UINT kSocketMessage = WM_APP + 0x1D;
// One mask for listeners and connections alike, because accepted sockets take over the listener's
// selection.
constexpr long kSocketEvents = FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE;

// The owner arrives as the creation parameter and is kept in the window's user data for the socket
// messages that follow. WM_NCCREATE still goes on to DefWindowProcA, whose result lets the
// creation continue.
LRESULT CALLBACK SocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  if (message == kSocketMessage) {
    auto* owner = reinterpret_cast<Win32LocalSockets*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Null once CloseAllSockets has detached the window from its owner.
    if (owner != nullptr) owner->HandleSocketMessage(wParam, lParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The step through uint32_t widens with zeros, so a handle with its top bit set is not
// sign-extended into a different SOCKET.
SOCKET ToSocket(Handle handle) { return static_cast<SOCKET>(static_cast<uint32_t>(handle)); }
Handle FromSocket(SOCKET socket) { return static_cast<Handle>(static_cast<uint32_t>(socket)); }

}  // namespace

Win32LocalSockets::~Win32LocalSockets() { CloseAllSockets(); }

// Prepares Winsock and the window on first use. Both steps are remembered separately: if the
// window fails, the next call retries that step without starting Winsock again. Socket events
// reach the thread that creates the window, so that thread must pump messages.
bool Win32LocalSockets::SocketsReady() {
  if (!winsockStarted_) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    winsockStarted_ = true;
  }
  if (socketWindow_ == nullptr) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SocketWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kSocketWindowClass;
    // The class stays registered when the window is destroyed, so a start after CloseAllSockets
    // finds it already there.
    if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    socketWindow_ = CreateWindowExA(0, kSocketWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
  }
  return socketWindow_ != nullptr;
}

void Win32LocalSockets::CloseAllSockets() {
  // Listeners have a handler entry too, so this loop closes both kinds of socket.
  for (auto& entry : socketHandlers_) closesocket(ToSocket(entry.first));
  socketHandlers_.clear();
  listeningSockets_.clear();
  if (socketWindow_ != nullptr) {
    ::SetWindowLongPtrA(socketWindow_, GWLP_USERDATA, 0);
    DestroyWindow(socketWindow_);
    socketWindow_ = nullptr;
  }
  // Balances the one successful WSAStartup, after the sockets are closed. With the flag cleared,
  // SocketsReady can start everything again.
  if (winsockStarted_) WSACleanup();
  winsockStarted_ = false;
}

void Win32LocalSockets::HandleSocketMessage(WPARAM socket, LPARAM event) {
  const Handle handle = FromSocket(static_cast<SOCKET>(socket));
  auto found = socketHandlers_.find(handle);
  // A message posted before the socket was closed: its value may belong to a new socket by now,
  // which the event then only asks to look (a look that finds nothing costs nothing).
  if (found == socketHandlers_.end()) return;
  const WORD what = WSAGETSELECTEVENT(event);
  uint32_t events = 0;
  if ((what & FD_ACCEPT) != 0) events |= kSocketAcceptable;
  // A close counts as readable: the handler then reads, gets any remaining bytes first, and learns
  // of the end from ReceiveFromSocket's -1.
  if ((what & (FD_READ | FD_CLOSE)) != 0) events |= kSocketReadable;
  if ((what & FD_WRITE) != 0) events |= kSocketWritable;
  // This copy keeps the function alive while it runs, even if it closes its own socket and so
  // erases the map entry.
  std::shared_ptr<SocketHandler> handler = found->second;
  if (events != 0 && handler && *handler) (*handler)(handle, events);
}

Handle Win32LocalSockets::ListenOnLoopbackPort(uint16_t port, SocketHandler handler) {
  if (!SocketsReady()) return 0;
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return 0;
  // No other program may bind the same port and take the connections meant for this one.
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // WSAAsyncSelect also makes the listener non-blocking, so an accept without a waiting connection
  // returns at once.
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0 ||
      WSAAsyncSelect(listener, socketWindow_, kSocketMessage, kSocketEvents) != 0) {
    closesocket(listener);
    return 0;
  }
  // A child process that inherited the listener would keep the port in use after this program has
  // closed it.
  SetHandleInformation(reinterpret_cast<HANDLE>(listener), HANDLE_FLAG_INHERIT, 0);
  const Handle handle = FromSocket(listener);
  socketHandlers_[handle] = std::make_shared<SocketHandler>(std::move(handler));
  listeningSockets_.insert(handle);
  return handle;
}

Handle Win32LocalSockets::ListenOnLocalSocket(const std::string& path, SocketHandler, std::string* where) {
  // An empty path gives "lircd (no local sockets on Windows)", a text the caller can show beside
  // the failure result 0.
  if (where != nullptr) *where = (path.empty() ? std::string("lircd") : path) + " (no local sockets on Windows)";
  return 0;
}

Handle Win32LocalSockets::AcceptConnection(Handle listener, PeerUser* peer) {
  if (listeningSockets_.count(listener) == 0) return 0;
  // The new socket inherits the listener's window, message, event mask and non-blocking mode, so
  // it needs no WSAAsyncSelect of its own.
  SOCKET connection = accept(ToSocket(listener), nullptr, nullptr);
  if (connection == INVALID_SOCKET) return 0;
  SetHandleInformation(reinterpret_cast<HANDLE>(connection), HANDLE_FLAG_INHERIT, 0);
  // Windows gives no owner of the peer's socket that this program could check.
  if (peer != nullptr) *peer = PeerUser::kUnknown;
  const Handle handle = FromSocket(connection);
  // Listener and connections share one handler object, which lives on for the connections after
  // the listener is closed.
  socketHandlers_[handle] = socketHandlers_[listener];
  return handle;
}

// Returns the number of bytes read, 0 when there is nothing to read yet, and -1 when the
// connection is over or the handle is no connection.
int32_t Win32LocalSockets::ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) {
  if (socketHandlers_.count(socket) == 0 || listeningSockets_.count(socket) != 0) return -1;
  int got = recv(ToSocket(socket), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
  if (got > 0) return got;
  // For a non-empty buffer, recv's 0 means the peer has finished sending.
  if (got == 0) return size == 0 ? 0 : -1;
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

// May take fewer bytes than offered: if 300 of 1000 are sent, the caller keeps the other 700 for
// the next kSocketWritable.
int32_t Win32LocalSockets::SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) {
  if (socketHandlers_.count(socket) == 0 || listeningSockets_.count(socket) != 0) return -1;
  if (size == 0) return 0;
  int sent = send(ToSocket(socket), reinterpret_cast<const char*>(bytes), static_cast<int>(size), 0);
  if (sent >= 0) return sent;
  // FD_WRITE follows once there is room.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

int32_t Win32LocalSockets::CloseSocket(Handle socket) {
  // Erased before closing, so events still queued for this socket find no handler; a second close
  // returns 0 without touching a socket.
  if (socketHandlers_.erase(socket) == 0) return 0;
  listeningSockets_.erase(socket);
  return closesocket(ToSocket(socket)) == 0 ? 1 : 0;
}

}  // namespace irdesk::win32
