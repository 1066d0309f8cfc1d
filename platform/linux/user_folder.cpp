#include "platform/linux/user_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/common/irsim_protocol.h"

namespace irdesk::linux_backend {

std::string UserFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/irdesk";
  return "/tmp/irdesk-" + std::to_string(geteuid());
}

bool UserFolderIsPrivate(const std::string& folder, bool create) {
  if (create && mkdir(folder.c_str(), 0700) == 0) {
    // The umask may have taken bits away from the owner; the mode is exactly 0700.
    if (chmod(folder.c_str(), 0700) != 0) return false;
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool ValidSimulatorName(const std::string& name) { return irsim::ValidReceiverName(name); }

std::optional<std::string> SimulatorSocketPath() {
  const char* name = std::getenv(irsim::kEnvironmentVariable);
  if (name == nullptr || !ValidSimulatorName(name)) return std::nullopt;
  std::string folder = UserFolder();
  if (!UserFolderIsPrivate(folder, false)) return std::nullopt;
  std::string path = folder + "/" + name + ".sock";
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
