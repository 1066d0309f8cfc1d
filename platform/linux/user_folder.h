// The per-user folder that irdesk shares with the simulated receiver irsim: it holds irsim's
// sockets, the lock that keeps a second instance of irdesk from running, and the program's other
// local sockets. irsim compiles this file too, so that both arrive at the same folder.
//
// The folder must be this user's own, with mode 0700: anyone else who could reach it could put a
// socket there for the program to talk to, or hold the lock. Candidates, in this order (the
// names in irsim::SocketFolderCandidates): $XDG_RUNTIME_DIR/irdesk (an unset, empty or relative
// variable: /tmp/irdesk-UID), then that name with "-1" to "-4" appended. The first candidate that
// is a real directory of this user is the folder, its mode made exactly 0700 when it was not; one
// that is something else (a symbolic link, a file, a folder of another user) is passed over. A
// missing candidate is where the folder is made. This is what other programs that keep sockets in
// /tmp do; the fixed sequence lets every process of the user find the same folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace irdesk::linux_backend {

// The folder, as above. With create, a missing candidate is made with mode 0700 (one that cannot
// be made is passed over); without, a missing candidate ends the search and is returned as the
// place where the folder will be. Candidates passed over are named on standard error in one line,
// once per process for the same outcome. nullopt when no candidate will do, said on standard
// error the same way: then nothing may be kept in a per-user folder.
std::optional<std::string> UserFolder(bool create);

// A file of this user in the folder, opened for reading and writing (made with mode 0600 when
// missing; O_CLOEXEC). A file of that name that is not a regular file of this user is removed
// first and the file made anew: the folder is ours, so nothing of another user belongs in it
// (it could have come in while the folder was open to others). The descriptor, or -1 (errno set)
// when the file cannot be opened.
int OpenOwnFile(const std::string& path);

// The receiver name in IRDESK_SIMULATOR, when the variable is set to a name irsim accepts.
std::optional<std::string> SimulatorName();

// The socket of the simulated receiver named by IRDESK_SIMULATOR, when the variable is set to a
// valid name, the user folder exists and the socket is a socket owned by this user; else nullopt.
std::optional<std::string> SimulatorSocketPath();

// Holds the per-user instance lock (flock on "irdesk.lock" in the user folder) once taken, and
// beside it the socket "irdesk.socket" where later starts ask the holder to show its window. The
// user folder is the user's alone (mode 0700); a connection is still answered only for a peer of
// this user.
class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another process holds the lock. Otherwise takes it (if not yet held) and keeps it
  // until this object ends. Without a user folder, or with a lock that cannot be opened, the
  // program runs rather than refusing to start, and says on standard error that no second copy
  // is kept from starting.
  bool AnotherInstanceRunning();

  // The holder's listening socket (-1 before the lock is taken, or when it could not be made).
  int AnswerFd() const { return listen_; }
  // The holder's side: answers every connection waiting on AnswerFd with answer()'s line (a
  // connection of another user gets none).
  void AnswerWaiting(const std::function<std::string()>& answer) const;
  // A later start's side: the line the holder answered (without its line feed), or nullopt when
  // none came within timeoutMs.
  static std::optional<std::string> AskHolder(int timeoutMs);

 private:
  static std::optional<std::string> SocketPath();

  int fd_ = -1;
  int listen_ = -1;
  std::string socketPath_;  // made by this holder: removed as it ends
};

}  // namespace irdesk::linux_backend
