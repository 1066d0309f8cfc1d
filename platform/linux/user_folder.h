// The per-user folder that irdesk shares with the simulated receiver irsim: $XDG_RUNTIME_DIR/irdesk,
// or /tmp/irdesk-UID when the variable is unset, empty or not an absolute path. It holds irsim's
// sockets and the lock that keeps a second instance of irdesk from running.
#pragma once

#include <optional>
#include <string>

namespace irdesk::linux_backend {

std::string UserFolder();

// True when folder is a real directory (not a link) of this user that group and others cannot
// reach. With create, a missing folder is made with mode 0700 first.
bool UserFolderIsPrivate(const std::string& folder, bool create);

// The receiver name in IRDESK_SIMULATOR, when the variable is set to a name irsim accepts.
std::optional<std::string> SimulatorName();

// The socket of the simulated receiver named by IRDESK_SIMULATOR, when the variable is set to a
// valid name, the folder is private and the socket is a socket owned by this user; else nullopt.
std::optional<std::string> SimulatorSocketPath();

// Holds the per-user instance lock (flock on "irdesk.lock" in the user folder) once taken.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another process holds the lock. Otherwise takes it (if not yet held) and keeps it
  // until this object ends. A folder that is not private, or a lock that cannot be opened, counts
  // as no other instance: the program runs rather than refusing to start.
  bool AnotherInstanceRunning();

 private:
  int fd_ = -1;
};

}  // namespace irdesk::linux_backend
