/*
 * Finds a private per-user folder and keeps in it a lock file, which tells whether another copy
 * runs, and a socket over which the lock's holder answers other copies. AnotherInstanceRunning
 * takes the lock and opens the socket, so it has to succeed before AnswerWaiting has anyone to
 * serve; AskHolder is the other end, called from a copy without the lock. The simulator's socket
 * path is looked up through the same folder. What is found on disk is checked for its kind and
 * owner with lstat, which sees a symbolic link itself and not its target.
 */
#include "platform/linux/user_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "platform/common/irsim_protocol.h"

namespace irdesk::linux_backend {
namespace {

// Writes line (with the program's name before it) to standard error, once per process.
void SayOnce(const std::string& line) {
  static std::set<std::string> said;
  if (!said.insert(line).second) return;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line.c_str());
}

// kMissing is kept apart from kPassedOver because UserFolder can still use such a folder: it
// creates it or names it as the one to be.
enum class Verdict { kOurs, kMissing, kPassedOver };

// What folder is; an own directory's mode becomes exactly 0700. why: the reason it is passed over.
Verdict Examine(const std::string& folder, std::string& why) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return Verdict::kMissing;
    why = std::string("cannot be examined (") + std::strerror(errno) + ")";
    return Verdict::kPassedOver;
  }
  if (S_ISLNK(info.st_mode)) {
    why = "is a symbolic link";
  } else if (!S_ISDIR(info.st_mode)) {
    why = "is not a folder";
  } else if (info.st_uid != geteuid()) {
    why = "belongs to another user";
  } else if ((info.st_mode & 07777) == 0700) {
    // The mask includes the set-id and sticky bits, so a mode of 01700 does not match and goes on
    // to the chmod.
    return Verdict::kOurs;
  } else if (chmod(folder.c_str(), 0700) == 0) {
    // Only we (and root) can rename a folder of ours in /tmp or in the runtime folder, so the
    // folder examined is the one whose mode was set.
    return Verdict::kOurs;
  } else {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    why = std::string("has mode ") + mode + " and cannot be made 0700 (" + std::strerror(errno) + ")";
  }
  return Verdict::kPassedOver;
}

}  // namespace

// The first usable candidate wins. Without create, a missing one is the answer at once, as it is
// the folder a creating call would try to make there: if the first is a symbolic link and the
// second is missing, the second is returned although nothing exists at that path yet. Callers must
// expect that.
std::optional<std::string> UserFolder(bool create) {
  std::vector<std::string> candidates = irsim::SocketFolderCandidates(std::getenv("XDG_RUNTIME_DIR"), geteuid());
  std::string passedOver;
  std::optional<std::string> chosen;
  for (const std::string& folder : candidates) {
    std::string why;
    Verdict verdict = Examine(folder, why);
    if (verdict == Verdict::kMissing && !create) {
      chosen = folder;
      break;
    }
    if (verdict == Verdict::kMissing) {
      // EEXIST: made meanwhile, by us or by someone else; the second look tells.
      if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        // The umask may have taken bits from mkdir's mode; this look also sets it to 0700.
        verdict = Examine(folder, why);
      } else {
        why = std::string("cannot be made (") + std::strerror(errno) + ")";
      }
    }
    if (verdict == Verdict::kOurs) {
      chosen = folder;
      break;
    }
    if (verdict == Verdict::kMissing) why = "vanished while it was made";
    passedOver += (passedOver.empty() ? "" : ", ") + folder + " " + why;
  }
  if (!chosen) {
    SayOnce("no private per-user folder (" + passedOver + "): its sockets and lock are not used");
  } else if (!passedOver.empty()) {
    SayOnce(passedOver + "; using " + *chosen + " instead");
  }
  return chosen;
}

int OpenOwnFile(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) &&
      unlink(path.c_str()) != 0) {
    return -1;  // a folder in its place, say
  }
  // No O_EXCL or O_TRUNC: copies have to open the same existing file for their locks to meet.
  // O_CLOEXEC keeps the descriptor out of programs started by exec, which would otherwise hold the
  // lock after this process ends.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Nobody else can put a file into our folder meanwhile; this only confirms what was opened.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    // The checks above may fail without setting errno, and the caller prints it.
    errno = EEXIST;
    return -1;
  }
  return fd;
}

std::optional<std::string> SimulatorName() {
  const char* name = std::getenv(irsim::kEnvironmentVariable);
  if (name == nullptr || !irsim::ValidReceiverName(name)) return std::nullopt;
  return std::string(name);
}

// Asking creates no folder. A path comes back when a socket of our own user exists there, which
// does not prove that anybody listens on it.
std::optional<std::string> SimulatorSocketPath() {
  std::optional<std::string> name = SimulatorName();
  if (!name) return std::nullopt;
  std::optional<std::string> folder = UserFolder(false);
  if (!folder) return std::nullopt;
  std::string path = irsim::SocketPath(*folder, *name);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return std::nullopt;
  return path;
}

InstanceLock::~InstanceLock() {
  // The socket goes while the lock is still held. Were the lock dropped first, a new copy could
  // bind its own socket at this path and lose it to our unlink.
  if (listen_ >= 0) {
    close(listen_);
    unlink(socketPath_.c_str());
  }
  if (fd_ >= 0) close(fd_);
}

std::optional<std::string> InstanceLock::SocketPath() {
  std::optional<std::string> folder = UserFolder(false);
  if (!folder) return std::nullopt;
  std::string path = *folder + "/irdesk.socket";
  // sun_path holds 108 bytes on Linux and the ending zero needs one, so 107 characters is the
  // longest path accepted. AddressOf copies without a check and relies on this.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return path;
}

namespace {

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

}  // namespace

// Accepts until the queue is empty; the listening socket is non-blocking, so accept4 then fails
// and the call returns without waiting. A peer of another user is closed without a line.
void InstanceLock::AnswerWaiting(const std::function<std::string()>& answer) const {
  if (listen_ < 0) return;
  for (;;) {
    const int peer = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) return;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == geteuid()) {
      const std::string line = answer() + "\n";
      // A few bytes into an empty socket buffer: never blocks, and a peer that has gone is no fault.
      [[maybe_unused]] const ssize_t sent = send(peer, line.data(), line.size(), MSG_NOSIGNAL);
    }
    close(peer);
  }
}

std::optional<std::string> InstanceLock::AskHolder(int timeoutMs) {
  const std::optional<std::string> path = SocketPath();
  if (!path) return std::nullopt;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  const sockaddr_un address = AddressOf(*path);
  std::string line;
  bool ended = false;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ended) {
      // The deadline covers the whole exchange, not each read: with 500 ms, a first piece after
      // 200 ms leaves the next poll 300.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd entry{fd, POLLIN, 0};
      if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0) break;
      char buffer[256];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) break;
      line.append(buffer, static_cast<size_t>(got));
      // A reply without a line end stops at the first read that takes it past 1024 bytes, and is
      // then returned whole. A peer that closes before either gives nullopt.
      ended = line.find('\n') != std::string::npos || line.size() > 1024;
    }
  }
  close(fd);
  if (!ended) return std::nullopt;
  return line.substr(0, line.find('\n'));
}

bool InstanceLock::AnotherInstanceRunning() {
  // A second open of the file would have a lock of its own, and flock would report our first one
  // as another copy's.
  if (fd_ >= 0) return false;
  std::optional<std::string> folder = UserFolder(true);
  if (!folder) return false;  // UserFolder has said so
  std::string path = *folder + "/irdesk.lock";
  int fd = OpenOwnFile(path);
  if (fd < 0) {
    SayOnce("cannot open " + path + " (" + std::strerror(errno) + "): a second copy is not kept from starting");
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Taken before SayOnce and close, which may change errno. EWOULDBLOCK alone means another
    // holder; other failures let this copy start.
    bool held = errno == EWOULDBLOCK;
    if (!held) {
      SayOnce("cannot lock " + path + " (" + std::strerror(errno) + "): a second copy is not kept from starting");
    }
    close(fd);
    return held;
  }
  // The lock lasts as long as this descriptor is open, so it is kept until the destructor.
  fd_ = fd;
  // The lock is this copy's: a socket left by a copy that was killed is stale, and goes.
  if (const std::optional<std::string> socketPath = SocketPath()) {
    // bind fails with EADDRINUSE on a path that exists, even when nobody listens there.
    unlink(socketPath->c_str());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = AddressOf(*socketPath);
    if (listening >= 0 && bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        listen(listening, 4) == 0) {
      // Recorded once bind and listen have both succeeded; without the socket this copy still
      // holds the lock and runs, but does not answer.
      listen_ = listening;
      socketPath_ = *socketPath;
    } else if (listening >= 0) {
      close(listening);
    }
  }
  return false;
}

}  // namespace irdesk::linux_backend
