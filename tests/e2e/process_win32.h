// Helpers of the end-to-end tests on Windows (run under Wine): a child process with its standard
// output and error read through pipes, and the client side of irsim's named pipe.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/take_line.h"

namespace irdesk::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A child process started from a command line; killed if still running when the object goes.
// Its standard output and error are pipes read here, unless it is started without standard
// handles (as a desktop's shortcut starts a program).
class Process {
 public:
  explicit Process(const std::string& commandLine, bool standardHandles = true) {
    if (!standardHandles) {
      STARTUPINFOA bare{};
      bare.cb = sizeof bare;
      std::string line = commandLine;
      PROCESS_INFORMATION info{};
      if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &bare,
                         &info)) {
        process_ = info.hProcess;
        CloseHandle(info.hThread);
      }
      return;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outWrite = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&outRead_, &outWrite, &inherit, 0) || !CreatePipe(&errRead_, &errWrite, &inherit, 0)) return;
    SetHandleInformation(outRead_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    std::string line = commandLine;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
      process_ = info.hProcess;
      CloseHandle(info.hThread);
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
  }

  ~Process() {
    if (process_ != nullptr) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 255);
        WaitForSingleObject(process_, 5000);
      }
      CloseHandle(process_);
    }
    if (outRead_ != nullptr) CloseHandle(outRead_);
    if (errRead_ != nullptr) CloseHandle(errRead_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return process_ != nullptr; }
  DWORD id() const { return process_ != nullptr ? GetProcessId(process_) : 0; }

  // The next line of standard output (without its line end), or nothing when none came in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit = 5000ms) {
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      if (std::optional<std::string> line = TakeLine(out_)) return line;
      if (Clock::now() > deadline) return std::nullopt;
      if (!Fill(outRead_, out_)) Sleep(5);
    }
  }

  // The exit code, or nothing when the process still runs after `limit`.
  std::optional<DWORD> Wait(std::chrono::milliseconds limit = 10000ms) {
    Clock::time_point deadline = Clock::now() + limit;
    while (WaitForSingleObject(process_, 10) == WAIT_TIMEOUT) {
      Fill(errRead_, err_);
      if (Clock::now() > deadline) return std::nullopt;
    }
    while (Fill(errRead_, err_) || Fill(outRead_, out_)) {
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  const std::string& Stderr() {
    while (Fill(errRead_, err_)) {
    }
    return err_;
  }

 private:
  // Appends what the pipe holds now; false when it holds nothing.
  static bool Fill(HANDLE pipe, std::string& into) {
    DWORD available = 0;
    if (pipe == nullptr || !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) {
      return false;
    }
    std::string buffer(available, '\0');
    DWORD size = 0;
    if (!ReadFile(pipe, buffer.data(), available, &size, nullptr) || size == 0) return false;
    into.append(buffer.data(), size);
    return true;
  }

  HANDLE process_ = nullptr;
  HANDLE outRead_ = nullptr;
  HANDLE errRead_ = nullptr;
  std::string out_;
  std::string err_;
};

inline std::string PipePath(const std::string& name) {
  char user[257] = {};
  DWORD size = sizeof user;
  GetUserNameA(user, &size);
  return std::string("\\\\.\\pipe\\irdesk-") + user + "-" + name;
}

// A connection to irsim's pipe as the program makes one (overlapped for the read role), with the
// role byte sent. INVALID_HANDLE_VALUE when the pipe cannot be opened within `limit`.
inline HANDLE OpenReceiver(const std::string& name, char role, std::chrono::milliseconds limit = 5000ms) {
  Clock::time_point deadline = Clock::now() + limit;
  DWORD flags = role == 'R' ? FILE_FLAG_OVERLAPPED : 0;
  for (;;) {
    HANDLE pipe =
        CreateFileA(PipePath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) {
      DWORD mode = PIPE_READMODE_MESSAGE;
      SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
      OVERLAPPED overlapped{};
      overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      DWORD written = 0;
      BOOL ok = WriteFile(pipe, &role, 1, &written, flags != 0 ? &overlapped : nullptr) ||
                (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(pipe, &overlapped, &written, TRUE));
      CloseHandle(overlapped.hEvent);
      if (ok) return pipe;
      CloseHandle(pipe);
    }
    if (Clock::now() > deadline) return INVALID_HANDLE_VALUE;
    Sleep(5);
  }
}

// One packet from a read connection: its bytes, an empty vector when the connection has ended,
// nothing on time-out.
inline std::optional<std::vector<uint8_t>> ReceivePacket(HANDLE pipe, std::chrono::milliseconds limit = 5000ms) {
  std::vector<uint8_t> packet(1024);
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD size = 0;
  std::optional<std::vector<uint8_t>> result;
  if (ReadFile(pipe, packet.data(), static_cast<DWORD>(packet.size()), nullptr, &overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    if (WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(limit.count())) == WAIT_TIMEOUT) {
      CancelIo(pipe);
      GetOverlappedResult(pipe, &overlapped, &size, TRUE);
    } else {
      BOOL ok = GetOverlappedResult(pipe, &overlapped, &size, FALSE);
      packet.resize(ok ? size : 0);
      result = packet;
    }
  } else {
    result = std::vector<uint8_t>{};
  }
  CloseHandle(overlapped.hEvent);
  return result;
}

}  // namespace irdesk::e2e
