// Helpers of the end-to-end tests on Linux: a child process with its standard output and error
// read through pipes, a private temporary folder, and the client side of irsim's socket.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/take_line.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace irdesk::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test_support::TempFolder;

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  Clock::time_point deadline = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

inline bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// True once the process sleeps in a poll, within limit. irdesk sleeps nowhere else when it has no
// window: whatever it had taken in before it was seen there (the reports irsim has seen read, the
// connections it accepted) has been handled by then. Reading the call a process is in needs the
// right to trace it, which a test has over its own children.
inline bool WaitUntilAsleepInPoll(pid_t pid, std::chrono::milliseconds limit = 10000ms) {
  return WaitUntil(
      [&] {
        std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
        long number = -1;  // a running process reads "running", which is no number
        file >> number;
#if defined(SYS_poll)
        if (number == SYS_poll) return true;
#endif
        return number == SYS_ppoll;
      },
      limit);
}

// The connections that a program listening on the local socket at path has accepted and keeps
// (the system's list of local sockets: an accepted one is connected and has an inode; one still
// waiting in the backlog has none).
inline size_t AcceptedLocalConnections(const std::string& path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  size_t count = 0;
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    char num[32], ref[16], protocol[16], flags[16], type[16], state[8];
    unsigned long inode = 0;
    char name[256] = "";
    if (std::sscanf(line.c_str(), "%31s %15s %15s %15s %15s %7s %lu %255s", num, ref, protocol, flags, type, state,
                    &inode, name) == 8 &&
        path == name && std::string(state) == "03" && inode != 0) {
      ++count;
    }
  }
  return count;
}

// A port on 127.0.0.1 that nothing listens on right now.
inline uint16_t FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A child process. Environment: this process's, with `setEnv` entries set (an empty value removes
// the variable). Killed if still running when the object goes.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& setEnv,
          const std::string& workingFolder = "") {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      // A Wayland session of the user's own is never reached: a test names its own compositor.
      if (text.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
      if (setEnv.count(text.substr(0, text.find('='))) == 0) env.push_back(text);
    }
    for (const auto& [name, value] : setEnv) {
      if (!value.empty()) env.push_back(name + "=" + value);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }

  ~Process() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The next line of standard output (without its line end), or nothing when none came in time.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit = 5000ms) {
    Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
      if (std::optional<std::string> line = TakeLine(out_)) return line;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || !Fill(outFd_, out_, static_cast<int>(left.count()))) return std::nullopt;
    }
  }

  // The exit code (128 + signal for a killed process), or nothing when it is still running after
  // `limit`. Standard error is collected meanwhile.
  std::optional<int> Wait(std::chrono::milliseconds limit = 10000ms) {
    Clock::time_point deadline = Clock::now() + limit;
    while (!exited_) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (Clock::now() > deadline) return std::nullopt;
      Fill(errFd_, err_, 10);
    }
    while (Fill(errFd_, err_, 0)) {
    }
    while (Fill(outFd_, out_, 0)) {
    }
    return code_;
  }

  // Everything the process wrote to standard error so far (complete once Wait has returned).
  const std::string& Stderr() {
    while (Fill(errFd_, err_, 0)) {
    }
    return err_;
  }
  // The standard output not yet taken by ReadLine.
  std::string RestOfStdout() {
    while (Fill(outFd_, out_, 0)) {
    }
    return out_;
  }

 private:
  // Appends what `fd` has within `timeoutMs`; false at end of file or when nothing came.
  static bool Fill(int fd, std::string& into, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    if (fd < 0 || poll(&entry, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t size = read(fd, buffer, sizeof buffer);
    if (size <= 0) return false;
    into.append(buffer, static_cast<size_t>(size));
    return true;
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string out_;
  std::string err_;
};

// A connection to irsim's socket as the program makes one: connect, then the role byte.
// -1 when the socket cannot be reached within `limit`.
inline int ConnectReceiver(const std::string& socketPath, char role, std::chrono::milliseconds limit = 5000ms) {
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        send(fd, &role, 1, MSG_NOSIGNAL) == 1) {
      return fd;
    }
    close(fd);
    if (Clock::now() > deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
}

// One packet from `fd`: its bytes, an empty vector at end of connection, nothing on time-out.
inline std::optional<std::vector<uint8_t>> ReceivePacket(int fd, std::chrono::milliseconds limit = 5000ms) {
  pollfd entry{fd, POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
  std::vector<uint8_t> packet(1024);
  ssize_t size = recv(fd, packet.data(), packet.size(), 0);
  packet.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return packet;
}

}  // namespace irdesk::e2e
