// irsim's receiver on Windows: the message-mode named pipe \\.\pipe\irdesk-USER-NAME, whose DACL
// grants only the current user. Several pipe instances always wait for connections, so that the
// program's two CreateFileA calls in a row both find one free (a missing instance would make the
// open fail with ERROR_PIPE_BUSY); every connected instance has a read pending for its role byte
// and output reports.
//
// The pipe is created with an output buffer of 0 bytes, so a write of an input report completes
// only once the program has read it (so it does on Windows and under Wine): irsim paces itself to
// the program, and "every report read" (Drain) is simply "no write pending".
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

#include "tools/irsim/transport.h"
#include "tools/irsim/transport_common.h"

namespace irdesk::irsim {
namespace {

constexpr char kCaptionPrefix[] = "Baud: ";
constexpr DWORD kInputBufferSize = 4096;
constexpr size_t kMaxConnections = 32;  // the program opens two; more are refused
constexpr size_t kListeners = 4;        // instances waiting for a connection

std::string WindowsErrorText(const std::string& what, DWORD code = GetLastError()) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                 nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return what + ": error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

struct Connection {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  Role role = Role::kUnknown;
  uint64_t serial = 0;
  OVERLAPPED readOverlapped{};
  bool readPending = false;
  uint8_t buffer[1024] = {};
};

// An instance waiting in ConnectNamedPipe.
struct Listener {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  bool connectedAtOnce = false;  // a client came between CreateNamedPipeA and ConnectNamedPipe
};

// The wait timeout until `deadline`: INFINITE when not `limited`.
DWORD RemainingMs(bool limited, Clock::time_point deadline) { return limited ? MsLeft<DWORD>(deadline) : INFINITE; }

struct ArrivalNotice {
  UINT message = 0;
  WPARAM spelling = 0;  // kUpperCaseIdsParam, or 0
};

BOOL CALLBACK PostArrival(HWND window, LPARAM noticeAddress) {
  const auto& notice = *reinterpret_cast<const ArrivalNotice*>(noticeAddress);
  char title[256] = {};
  if (GetWindowTextA(window, title, sizeof title) > 0 &&
      std::string_view(title).substr(0, sizeof kCaptionPrefix - 1) == kCaptionPrefix) {
    PostMessageA(window, notice.message, notice.spelling, 0);
  }
  return TRUE;
}

class Win32Transport final : public Transport {
 public:
  explicit Win32Transport(OutputHandler onOutput) : onOutput_(std::move(onOutput)) {
    // "out" lines end in LF on every system.
    _setmode(_fileno(stdout), _O_BINARY);
    writeOverlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  }

  ~Win32Transport() override {
    Unplug();
    CloseHandle(writeOverlapped_.hEvent);
  }

  bool Open(const std::string& name, bool upperCaseIds, std::string& error) override {
    upperCaseIds_ = upperCaseIds;
    char user[257] = {};
    DWORD userSize = sizeof user;
    if (!GetUserNameA(user, &userSize)) {
      error = WindowsErrorText("cannot get the user name");
      return false;
    }
    pipeName_ = PipePath(user, name);
    if (!MakeUserOnlySecurity(error)) return false;
    // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a pipe that exists on Windows, but Wine ignores the
    // flag; asking first keeps a second irsim of the same name from joining the pipe there too.
    bool exists = WaitNamedPipeA(pipeName_.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
    if (exists || !Listen(true, error)) {
      if (error.empty()) error = "a simulated receiver called " + name + " is already running";
      return false;
    }
    if (!Replenish(error)) return false;
    // A program that runs already and found no receiver hears of this one as of a plugged device,
    // so that irsim may start before or after it.
    AnnounceArrival();
    return true;
  }

  bool WaitForReader(int timeoutMs) override {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (NewestReader() == nullptr) {
      DWORD left = RemainingMs(timeoutMs >= 0, deadline);
      if (left == 0) return false;
      WaitOnce(left, false);
    }
    return true;
  }

  bool Send(const Report& report) override {
    Connection* reader = NewestReader();
    if (reader == nullptr) return false;
    uint64_t serial = reader->serial;
    writeReport_ = report;
    ResetEvent(writeOverlapped_.hEvent);
    BOOL written = WriteFile(reader->pipe, writeReport_.data(), kReportSize, nullptr, &writeOverlapped_);
    if (!written && GetLastError() != ERROR_IO_PENDING) {
      Drop(serial);
      return false;
    }
    writePipe_ = reader->pipe;
    // Serves until the program has read the report (or closed the connection, which ends the write).
    while (!HasOverlappedIoCompleted(&writeOverlapped_)) WaitOnce(INFINITE, true);
    writePipe_ = INVALID_HANDLE_VALUE;
    DWORD size = 0;
    if (Find(serial) == nullptr || !GetOverlappedResult(reader->pipe, &writeOverlapped_, &size, FALSE) ||
        size != kReportSize) {
      Drop(serial);
      return false;
    }
    return true;
  }

  void Serve(uint32_t ms) override {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (DWORD left = RemainingMs(true, deadline); left > 0; left = RemainingMs(true, deadline)) {
      WaitOnce(left, false);
    }
  }

  // Every Send waits until the program has read its report, so nothing is ever left unread here.
  void Drain(uint32_t) override {}

  void Unplug() override {
    while (!listeners_.empty()) {
      Listener& listener = *listeners_.back();
      CancelIo(listener.pipe);
      DWORD ignored = 0;
      if (!listener.connectedAtOnce) GetOverlappedResult(listener.pipe, &listener.overlapped, &ignored, TRUE);
      CloseHandle(listener.pipe);
      CloseHandle(listener.overlapped.hEvent);
      listeners_.pop_back();
    }
    while (!connections_.empty()) Drop(connections_.back()->serial);
  }

  bool Plug(std::string& error) override {
    // The program may still hold its handles to the unplugged instances, which keeps the pipe in
    // existence; then a new instance joins that pipe, once it has been checked to be ours.
    if (!Listen(true, error) && (!error.empty() || !Listen(false, error))) return false;
    if (!Replenish(error)) return false;
    AnnounceArrival();
    return true;
  }

 private:
  // Tells every window with the program's caption that the receiver has arrived.
  void AnnounceArrival() {
    ArrivalNotice notice{RegisterWindowMessageA(kArrivalMessage), upperCaseIds_ ? kUpperCaseIdsParam : 0};
    if (notice.message != 0) EnumWindows(PostArrival, reinterpret_cast<LPARAM>(&notice));
  }

  // A security descriptor whose DACL allows the current user everything and nobody else anything.
  bool MakeUserOnlySecurity(std::string& error) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      error = WindowsErrorText("cannot open the process token");
      return false;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    tokenUser_.assign(size, 0);
    BOOL got = GetTokenInformation(token, TokenUser, tokenUser_.data(), size, &size);
    CloseHandle(token);
    if (!got) {
      error = WindowsErrorText("cannot read the process user");
      return false;
    }
    PSID sid = reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid;
    acl_.assign(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid), 0);
    ACL* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&descriptor_, sid, FALSE) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
      error = WindowsErrorText("cannot build the pipe's security descriptor");
      return false;
    }
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
  }

  // Adds an instance that waits for a connection. With `first`, the pipe must not exist yet:
  // false with an empty `error` when it does. Other failures fill `error`.
  bool Listen(bool first, std::string& error) {
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeA(pipeName_.c_str(), openMode,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   PIPE_UNLIMITED_INSTANCES, 0, kInputBufferSize, 0, &attributes_);
    if (pipe == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      if (!(first && (code == ERROR_ACCESS_DENIED || code == ERROR_PIPE_BUSY))) {
        error = WindowsErrorText("cannot serve " + pipeName_, code);
      }
      return false;
    }
    if (!first && !OwnedByUs(pipe)) {
      CloseHandle(pipe);
      error = pipeName_ + " belongs to another user; refusing to use it";
      return false;
    }
    auto listener = std::make_unique<Listener>();
    listener->pipe = pipe;
    listener->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ConnectNamedPipe(pipe, &listener->overlapped)) {
      DWORD code = GetLastError();
      if (code == ERROR_PIPE_CONNECTED) {
        listener->connectedAtOnce = true;
        SetEvent(listener->overlapped.hEvent);
      } else if (code != ERROR_IO_PENDING) {
        error = WindowsErrorText("cannot wait for connections on " + pipeName_, code);
        CloseHandle(pipe);
        CloseHandle(listener->overlapped.hEvent);
        return false;
      }
    }
    listeners_.push_back(std::move(listener));
    return true;
  }

  // Adds instances until kListeners wait for connections.
  bool Replenish(std::string& error) {
    while (listeners_.size() < kListeners) {
      if (!Listen(false, error)) return false;
    }
    return true;
  }

  bool OwnedByUs(HANDLE pipe) {
    DWORD size = 0;
    GetKernelObjectSecurity(pipe, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
    std::vector<uint8_t> descriptor(size, 0);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    return size > 0 && GetKernelObjectSecurity(pipe, OWNER_SECURITY_INFORMATION, descriptor.data(), size, &size) &&
           GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) && owner != nullptr &&
           EqualSid(owner, reinterpret_cast<TOKEN_USER*>(tokenUser_.data())->User.Sid);
  }

  Connection* Find(uint64_t serial) {
    for (auto& connection : connections_) {
      if (connection->serial == serial) return connection.get();
    }
    return nullptr;
  }

  Connection* NewestReader() {
    Connection* newest = nullptr;
    for (auto& connection : connections_) {
      if (connection->role == Role::kRead && (newest == nullptr || connection->serial > newest->serial)) {
        newest = connection.get();
      }
    }
    return newest;
  }

  void Drop(uint64_t serial) {
    for (size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = *connections_[i];
      if (connection.serial != serial) continue;
      // Pending I/O must finish before its OVERLAPPED and buffer go.
      CancelIo(connection.pipe);
      DWORD ignored = 0;
      if (connection.readPending) GetOverlappedResult(connection.pipe, &connection.readOverlapped, &ignored, TRUE);
      if (connection.pipe == writePipe_) GetOverlappedResult(connection.pipe, &writeOverlapped_, &ignored, TRUE);
      CloseHandle(connection.pipe);
      CloseHandle(connection.readOverlapped.hEvent);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  // Starts the next read on a connection, handling reads that complete at once. False when the
  // connection has been dropped.
  bool StartRead(uint64_t serial) {
    for (;;) {
      Connection* connection = Find(serial);
      if (connection == nullptr) return false;
      ResetEvent(connection->readOverlapped.hEvent);
      connection->readPending = true;
      if (!ReadFile(connection->pipe, connection->buffer, sizeof connection->buffer, nullptr,
                    &connection->readOverlapped) &&
          GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
        connection->readPending = false;
        Drop(serial);
        return false;
      }
      if (!HasOverlappedIoCompleted(&connection->readOverlapped)) return true;
      if (!FinishRead(serial)) return false;
    }
  }

  // Takes the packet of a completed read. False when the connection has been dropped.
  bool FinishRead(uint64_t serial) {
    Connection* connection = Find(serial);
    DWORD size = 0;
    connection->readPending = false;
    if (!GetOverlappedResult(connection->pipe, &connection->readOverlapped, &size, FALSE) &&
        GetLastError() != ERROR_MORE_DATA) {
      Drop(serial);  // ERROR_BROKEN_PIPE: the program closed its handle
      return false;
    }
    if (!TakePacket(connection->role, connection->buffer, size, onOutput_)) {
      Drop(serial);
      return false;
    }
    return true;
  }

  // Turns listener `index`, whose connect has completed, into a connection.
  void Accept(size_t index) {
    std::unique_ptr<Listener> listener = std::move(listeners_[index]);
    listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(index));
    DWORD ignored = 0;
    bool connected = listener->connectedAtOnce ||
                     GetOverlappedResult(listener->pipe, &listener->overlapped, &ignored, FALSE) ||
                     GetLastError() == ERROR_PIPE_CONNECTED;
    CloseHandle(listener->overlapped.hEvent);
    std::string error;
    if (!Replenish(error)) std::fprintf(stderr, "irsim: %s\n", error.c_str());
    if (!connected || connections_.size() >= kMaxConnections) {
      CloseHandle(listener->pipe);
      return;
    }
    auto connection = std::make_unique<Connection>();
    connection->pipe = listener->pipe;
    connection->serial = ++lastSerial_;
    connection->readOverlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    connections_.push_back(std::move(connection));
    StartRead(lastSerial_);
  }

  // Waits up to `timeoutMs` for a connection, a packet or (with `forWrite`) the end of the pending
  // write, and handles what has happened.
  void WaitOnce(DWORD timeoutMs, bool forWrite) {
    std::vector<HANDLE> events;
    for (auto& listener : listeners_) events.push_back(listener->overlapped.hEvent);
    for (auto& connection : connections_) {
      if (connection->readPending) events.push_back(connection->readOverlapped.hEvent);
    }
    if (forWrite) events.push_back(writeOverlapped_.hEvent);
    if (events.empty()) {
      Sleep(timeoutMs == INFINITE ? 10 : timeoutMs);
      return;
    }
    if (WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, timeoutMs) == WAIT_TIMEOUT) {
      return;
    }
    std::vector<uint64_t> done;
    for (auto& connection : connections_) {
      if (connection->readPending && HasOverlappedIoCompleted(&connection->readOverlapped)) {
        done.push_back(connection->serial);
      }
    }
    for (uint64_t serial : done) {
      if (FinishRead(serial)) StartRead(serial);
    }
    for (size_t i = listeners_.size(); i-- > 0;) {
      if (WaitForSingleObject(listeners_[i]->overlapped.hEvent, 0) == WAIT_OBJECT_0) Accept(i);
    }
  }

  OutputHandler onOutput_;
  std::string pipeName_;
  bool upperCaseIds_ = false;  // the arrivals name the receiver with upper-case ids
  std::vector<uint8_t> tokenUser_;
  std::vector<uint8_t> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  std::vector<std::unique_ptr<Listener>> listeners_;
  OVERLAPPED writeOverlapped_{};
  HANDLE writePipe_ = INVALID_HANDLE_VALUE;
  Report writeReport_{};
  std::vector<std::unique_ptr<Connection>> connections_;
  uint64_t lastSerial_ = 0;
};

}  // namespace

std::unique_ptr<Transport> CreateTransport(OutputHandler onOutput) {
  return std::make_unique<Win32Transport>(std::move(onOutput));
}

}  // namespace irdesk::irsim
