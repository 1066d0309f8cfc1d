// Helpers of the Windows backend tests: the server end of a message-mode named pipe (a stand-in
// for a device, and for irsim), a thread timer that runs a step from the message pump, and the
// receiver's way of waiting (wait, on input process messages and wait again), with a time limit
// so that a fault fails the test instead of hanging it.
#pragma once

#include <windows.h>
#undef MessageBox

#include <functional>
#include <string>
#include <vector>

#include "platform/os.h"

namespace irdesk::win32test {

constexpr uint32_t kReportSize = 64;

inline std::string UniqueName(const char* what) {
  return std::string("irdesk-test-") + what + "-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount());
}

inline std::vector<uint8_t> Report(uint8_t first) {
  std::vector<uint8_t> report(kReportSize, 0);
  for (uint32_t i = 0; i < kReportSize; ++i) report[i] = static_cast<uint8_t>(first + i);
  return report;
}

// The server end of a message-mode pipe with up to `instances` connections, overlapped.
class PipeServer {
 public:
  explicit PipeServer(std::string path, int instances = 1) : path_(std::move(path)), instances_(instances) {
    AddInstance();
  }
  ~PipeServer() {
    for (HANDLE pipe : pipes_) CloseHandle(pipe);
  }
  PipeServer(const PipeServer&) = delete;
  PipeServer& operator=(const PipeServer&) = delete;

  const std::string& path() const { return path_; }
  bool ok() const { return !pipes_.empty() && pipes_.front() != INVALID_HANDLE_VALUE; }

  // Completes the connection of instance i (the client has opened it) and offers the next one.
  bool Accept(size_t i) {
    bool connected = Wait(
        pipes_[i], [&](OVERLAPPED* o) { return ConnectNamedPipe(pipes_[i], o); }, nullptr, ERROR_PIPE_CONNECTED);
    if (connected && pipes_.size() < static_cast<size_t>(instances_)) AddInstance();
    return connected;
  }
  bool Write(size_t i, const std::vector<uint8_t>& message) {
    DWORD done = 0;
    return Wait(
               pipes_[i],
               [&](OVERLAPPED* o) {
                 return ::WriteFile(pipes_[i], message.data(), static_cast<DWORD>(message.size()), &done, o);
               },
               &done) &&
           done == message.size();
  }
  // One whole message, or empty after a failure or time-out.
  std::vector<uint8_t> Read(size_t i) {
    std::vector<uint8_t> message(4096);
    DWORD done = 0;
    if (!Wait(
            pipes_[i],
            [&](OVERLAPPED* o) {
              return ::ReadFile(pipes_[i], message.data(), static_cast<DWORD>(message.size()), &done, o);
            },
            &done))
      return {};
    message.resize(done);
    return message;
  }
  void Disconnect(size_t i) { DisconnectNamedPipe(pipes_[i]); }

 private:
  void AddInstance() {
    DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (pipes_.empty() ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    pipes_.push_back(CreateNamedPipeA(path_.c_str(), open, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                      static_cast<DWORD>(instances_), 4096, 4096, 0, nullptr));
  }
  // Runs an overlapped operation to its end, for at most two seconds.
  static bool Wait(HANDLE pipe, const std::function<BOOL(OVERLAPPED*)>& start, DWORD* done,
                   DWORD alsoFine = ERROR_SUCCESS) {
    OVERLAPPED o = {};
    o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD ignored = 0;
    bool ok = start(&o);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
      if (WaitForSingleObject(o.hEvent, 2000) != WAIT_OBJECT_0) {
        CancelIo(pipe);
        WaitForSingleObject(o.hEvent, 2000);
      }
      ok = GetOverlappedResult(pipe, &o, done != nullptr ? done : &ignored, FALSE);
    } else if (!ok && alsoFine != ERROR_SUCCESS && GetLastError() == alsoFine) {
      ok = true;
    }
    CloseHandle(o.hEvent);
    return ok;
  }

  std::string path_;
  int instances_;
  std::vector<HANDLE> pipes_;
};

// A one-shot thread timer whose step runs from the message pump (OsServices::SetTimer with no
// window), recording the arguments the timer callback received.
class PumpStep {
 public:
  PumpStep(OsServices& os, uint32_t milliseconds, std::function<void()> step) : os_(os) {
    current_ = this;
    step_ = std::move(step);
    id_ = os.hooks.SetTimer(0, 0, milliseconds, &Callback);
  }
  ~PumpStep() {
    if (id_ != 0 && !ran_) os_.hooks.KillTimer(0, id_);
    current_ = nullptr;
  }
  PumpStep(const PumpStep&) = delete;
  PumpStep& operator=(const PumpStep&) = delete;

  uintptr_t id() const { return id_; }
  bool ran() const { return ran_; }
  Handle window() const { return window_; }
  uint32_t message() const { return message_; }
  WParam wParam() const { return wParam_; }

 private:
  static LResult IRDESK_CALLBACK Callback(Handle window, uint32_t message, WParam wParam, LParam) {
    PumpStep* self = current_;
    if (self == nullptr || self->ran_) return 0;
    self->os_.hooks.KillTimer(0, self->id_);
    self->ran_ = true;
    self->window_ = window;
    self->message_ = message;
    self->wParam_ = wParam;
    self->step_();
    return 0;
  }

  static inline PumpStep* current_ = nullptr;
  OsServices& os_;
  std::function<void()> step_;
  uintptr_t id_ = 0;
  bool ran_ = false;
  Handle window_ = -1;
  uint32_t message_ = 0;
  WParam wParam_ = 0;
};

struct PumpOutcome {
  int32_t result = kWaitTimeout;
  int inputPasses = 0;  // waits that ended for window input
};

// Waits on one handle the way the receiver does, for at most limitMs in all.
inline PumpOutcome WaitPumping(OsServices& os, Handle handle, DWORD limitMs = 5000) {
  PumpOutcome outcome;
  DWORD start = GetTickCount();
  for (;;) {
    DWORD spent = GetTickCount() - start;
    if (spent > limitMs) return outcome;
    outcome.result = os.kernel.MsgWaitForMultipleObjects(1, &handle, false, limitMs - spent, kReadWaitWakeMask);
    os.kernel.ProcessMessages();
    if (outcome.result != 1) return outcome;
    ++outcome.inputPasses;
  }
}

}  // namespace irdesk::win32test
