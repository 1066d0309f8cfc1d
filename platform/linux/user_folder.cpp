#include "platform/linux/user_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/common/irsim_protocol.h"

namespace irdesk::linux_backend {

std::string UserFolder() { return irsim::SocketFolder(std::getenv("XDG_RUNTIME_DIR"), geteuid()); }

bool UserFolderIsPrivate(const std::string& folder, bool create) {
  if (create && mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits away from the owner; the mode is exactly 0700.
    if (chmod(folder.c_str(), 0700) != 0) return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

std::optional<std::string> SimulatorName() {
  const char* name = std::getenv(irsim::kEnvironmentVariable);
  if (name == nullptr || !irsim::ValidReceiverName(name)) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> SimulatorSocketPath() {
  std::optional<std::string> name = SimulatorName();
  if (!name) return std::nullopt;
  std::string folder = UserFolder();
  if (!UserFolderIsPrivate(folder, false)) return std::nullopt;
  std::string path = irsim::SocketPath(folder, *name);
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != geteuid()) return std::nullopt;
  return path;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool InstanceLock::AnotherInstanceRunning() {
  if (fd_ >= 0) return false;
  std::string folder = UserFolder();
  if (!UserFolderIsPrivate(folder, true)) return false;
  std::string path = folder + "/irdesk.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return held;
  }
  fd_ = fd;
  return false;
}

}  // namespace irdesk::linux_backend
