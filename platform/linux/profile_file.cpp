#include "platform/linux/profile_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/user_folder.h"

namespace irdesk::linux_backend {
namespace {

constexpr char kTemporarySuffix[] = ".irdesk-tmp";
// A writer waits this long for another writer of the folder, in steps of kLockStepMs.
constexpr int kLockWaitMs = 2000;
constexpr int kLockStepMs = 5;

bool WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t written = write(fd, contents.data() + done, contents.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Why a file of that kind and size is not read, or empty when it may be.
std::string RefusalOf(const std::string& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return path + " is not a regular file";
  if (info.st_size > kProfileFileLimit) {
    return path + " is larger than " + std::to_string(kProfileFileLimit / (1024 * 1024)) + " MiB";
  }
  return {};
}

// Takes the lock of fd (flock), waiting a while for another writer: true when held, or when the
// file system has no locks (then writers do not take turns).
bool WaitForLock(int fd) {
  for (int waited = 0;; waited += kLockStepMs) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (waited >= kLockWaitMs) return false;
    usleep(kLockStepMs * 1000);
  }
}

// The turn of one writer of a folder. The lock is a file of this user in the per-user folder
// (user_folder.h), named for the folder's device and inode, which only this user can open: a
// lock that another user holds on the folder itself, or on anything else, holds up no write.
// Without a per-user folder (or with a lock file there that cannot be opened) it is the folder's
// own lock, flock on it, which any user who may read the folder can take too, and standard error
// says so once; without a readable folder there is none.
class WriterTurn {
 public:
  WriterTurn() = default;
  ~WriterTurn() {
    if (fd_ >= 0) close(fd_);  // and the lock goes with it
  }
  WriterTurn(const WriterTurn&) = delete;
  WriterTurn& operator=(const WriterTurn&) = delete;

  // False when another writer kept its turn for longer than kLockWaitMs.
  bool Take(int folderFd, const struct stat& folder, bool folderReadable) {
    if (const std::optional<std::string> own = UserFolder(true)) {
      char name[64];
      std::snprintf(name, sizeof name, "/settings-%llx-%llx.lock", static_cast<unsigned long long>(folder.st_dev),
                    static_cast<unsigned long long>(folder.st_ino));
      fd_ = OpenOwnFile(*own + name);
      if (fd_ >= 0) return WaitForLock(fd_);
    }
    static bool said = false;
    if (!said) {
      said = true;
      std::fprintf(stderr,
                   "irdesk: no lock file of this user for the settings writes: they take turns by a lock on the "
                   "settings folder, which other users who may read it can hold too\n");
    }
    return !folderReadable || WaitForLock(folderFd);
  }

 private:
  int fd_ = -1;
};

// Where a write of path goes: path, or, when path is a symbolic link, the file it leads to
// (through any number of links). A link is followed only when it is this user's or root's, and
// the file it leads to must be this user's (which the write checks, in the folder it writes):
// the rule by which the kernel's protected links keep a program from writing through another
// user's link in a folder that others may write. The links are read here, one by one, and not
// by realpath, which would follow them for the kernel unchecked. refusal says why a link is not
// followed.
struct WriteTarget {
  std::string path;
  bool followed = false;  // path is where a link led
  std::string refusal;
};

constexpr int kMaxLinks = 40;  // as the kernel follows them

WriteTarget FollowForWriting(const std::string& path) {
  WriteTarget where;
  where.path = path;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (lstat(where.path.c_str(), &info) != 0) {
      if (links > 0 && errno == ENOENT) {
        where.refusal = path + " is a symbolic link to " + where.path + ", which does not exist";
      }
      return where;  // no file yet; or none that can be reached, which the write finds out
    }
    if (!S_ISLNK(info.st_mode)) return where;
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      where.refusal = links == 0 ? path + " is a symbolic link of another user"
                                 : path + " leads through " + where.path + ", a symbolic link of another user";
      return where;
    }
    char text[PATH_MAX];
    const ssize_t length = readlink(where.path.c_str(), text, sizeof text);
    if (links == kMaxLinks || length <= 0 || static_cast<size_t>(length) == sizeof text) {
      where.refusal = path + " is a symbolic link that cannot be followed";
      return where;
    }
    std::string next(text, static_cast<size_t>(length));
    // A relative link is taken from the folder that holds it.
    const size_t slash = where.path.rfind('/');
    if (next[0] != '/' && slash != std::string::npos) next = where.path.substr(0, slash + 1) + next;
    where.path = std::move(next);
    where.followed = true;
  }
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing) {
  if (missing != nullptr) *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::string contents;
  char chunk[8192];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  return contents;
}

FileVersion FileVersion::Of(const struct stat& info) {
  FileVersion version;
  version.device = info.st_dev;
  version.inode = info.st_ino;
  version.size = info.st_size;
  version.modified = info.st_mtim;
  version.changed = info.st_ctim;
  return version;
}

bool FileVersion::operator==(const FileVersion& other) const {
  return device == other.device && inode == other.inode && size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

ProfileFileRead ReadProfileFile(const std::string& path, const std::string* known) {
  using Outcome = ProfileFileRead::Outcome;
  ProfileFileRead result;
  struct stat info {};
  // A look before the open: a FIFO or a device is never opened (opening one can block, or
  // disturb whatever waits on it).
  if (stat(path.c_str(), &info) != 0) {
    result.outcome = errno == ENOENT || errno == ENOTDIR ? Outcome::kMissing : Outcome::kFailed;
    return result;
  }
  result.version = FileVersion::Of(info);
  result.message = RefusalOf(path, info);
  if (!result.message.empty()) {
    result.outcome = Outcome::kRefused;
    return result;
  }
  // O_NONBLOCK: should the name have become a FIFO since, the open still does not wait.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.outcome = errno == ENOENT ? Outcome::kMissing : Outcome::kFailed;
    return result;
  }
  result.outcome = Outcome::kFailed;
  if (fstat(fd, &info) == 0) {
    result.version = FileVersion::Of(info);
    result.message = RefusalOf(path, info);
    if (!result.message.empty()) {
      result.outcome = Outcome::kRefused;
    } else {
      // While the bytes are those of known, they are only compared; the first that differs
      // makes the copy, of what was read so far and of the rest.
      bool matching = known != nullptr;
      size_t total = 0;
      std::string contents;
      if (!matching) contents.reserve(static_cast<size_t>(info.st_size));
      char chunk[65536];
      for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          if (got == 0) result.outcome = Outcome::kRead;
          break;
        }
        if (static_cast<int64_t>(total) + got > kProfileFileLimit) {
          result.outcome = Outcome::kRefused;
          result.message = path + " grew beyond " + std::to_string(kProfileFileLimit / (1024 * 1024)) + " MiB";
          break;
        }
        const size_t size = static_cast<size_t>(got);
        if (matching && (total + size > known->size() || std::memcmp(known->data() + total, chunk, size) != 0)) {
          matching = false;
          contents.reserve(std::max(static_cast<size_t>(info.st_size), total + size));
          contents.assign(*known, 0, total);
        }
        if (!matching) contents.append(chunk, size);
        total += size;
      }
      if (result.outcome == Outcome::kRead) {
        struct stat after {};
        result.steady = fstat(fd, &after) == 0 && FileVersion::Of(after) == result.version;
        result.same = matching && total == known->size();
        if (matching && !result.same) contents.assign(*known, 0, total);  // a file cut short
        if (!result.same) result.contents = std::move(contents);
      }
    }
  }
  close(fd);
  return result;
}

const ProfileIndex& ProfileCache::Index(const std::string& path) {
  static const ProfileIndex kNoFile{std::nullopt};
  if (batchRead_ && path == path_) return index_;
  struct stat info {};
  if (kept_ && path == path_ && stat(path.c_str(), &info) == 0 && FileVersion::Of(info) == version_) {
    batchRead_ = batchDepth_ > 0;
    return index_;
  }

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);  // before the read: what the file holds is at least this old
  ProfileFileRead read = ReadProfileFile(path, path == path_ ? index_.Bytes() : nullptr);
  ++readings_;
  kept_ = false;
  batchRead_ = false;
  if (read.outcome == ProfileFileRead::Outcome::kRefused) {
    ReportRefusal(path, read, false);
    return kNoFile;
  }
  if (read.outcome != ProfileFileRead::Outcome::kRead) return kNoFile;
  // The same bytes as the ones parsed need no new parse (a file read again because it changed
  // a moment ago, or was rewritten as it was), nor a copy. Otherwise the old index goes first.
  if (!read.same) {
    index_ = ProfileIndex(std::nullopt);
    index_ = ProfileIndex(std::move(read.contents));
    ++parses_;
  }
  path_ = path;
  version_ = read.version;
  // Kept only once a later change must show in the time stamps: the newest of them lies a
  // clock step before the read began.
  const timespec& newest = read.version.changed.tv_sec > read.version.modified.tv_sec ||
                                   (read.version.changed.tv_sec == read.version.modified.tv_sec &&
                                    read.version.changed.tv_nsec > read.version.modified.tv_nsec)
                               ? read.version.changed
                               : read.version.modified;
  kept_ = read.steady && newest.tv_sec + kSettleSeconds < now.tv_sec;
  // A reading the file changed under is no moment's contents: the next read of the batch reads again.
  batchRead_ = batchDepth_ > 0 && read.steady;
  return index_;
}

void ProfileCache::EndBatch() {
  if (batchDepth_ > 0 && --batchDepth_ == 0) batchRead_ = false;
}

void ProfileCache::ReportRefusal(const std::string& path, const ProfileFileRead& refused, bool writing) {
  const int kind = writing ? 1 : 0;
  if (path == refusedPath_[kind] && refused.version == refusedVersion_[kind]) return;
  refusedPath_[kind] = path;
  refusedVersion_[kind] = refused.version;
  std::fprintf(stderr, "irdesk: %s; %s\n", refused.message.c_str(),
               writing ? "it is not written" : "it is not read, and the settings take their defaults");
}

void ProfileCache::Drop() {
  kept_ = false;
  batchRead_ = false;
  path_.clear();
  index_ = ProfileIndex(std::nullopt);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents, std::string* refusal) {
  const WriteTarget target = FollowForWriting(path);
  const auto refuse = [&](const std::string& why) {
    if (refusal != nullptr) *refusal = why;
    return false;
  };
  if (!target.refusal.empty()) return refuse(target.refusal);
  const size_t slash = target.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.path.substr(0, slash);
  const std::string base = slash == std::string::npos ? target.path : target.path.substr(slash + 1);
  const std::string temp = "." + base + kTemporarySuffix;

  // Everything below happens in this one folder, whatever becomes of its path meanwhile. A
  // folder that cannot be read (only written and entered) is still one to write in.
  bool readable = true;
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) {
    readable = false;
    folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (folderFd < 0) return false;
  struct stat folderInfo {};
  bool ok = fstat(folderFd, &folderInfo) == 0;
  {
    WriterTurn turn;
    ok = ok && turn.Take(folderFd, folderInfo, readable);
    struct stat info {};
    const bool exists = ok && fstatat(folderFd, base.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    // A FIFO, a device, a folder (or a link put in the place of the file a link led to): not ours
    // to replace. What a link led to must be this user's own file.
    if (exists && !S_ISREG(info.st_mode)) ok = false;
    if (ok && target.followed && !exists) {
      ok = refuse(path + " is a symbolic link to " + target.path + ", which does not exist");
    }
    if (ok && target.followed && info.st_uid != geteuid()) {
      ok = refuse(path + " is a symbolic link to " + target.path + ", a file of another user");
    }
    const mode_t mode = exists ? (info.st_mode & 07777) : NewFileMode();
    if (ok) {
      // What a killed writer left: this name is ours, and no other writer is at it now.
      unlinkat(folderFd, temp.c_str(), 0);
      const int fd = openat(folderFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      ok = fd >= 0;
      if (ok) {
        ok = WriteAll(fd, contents) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && renameat(folderFd, temp.c_str(), folderFd, base.c_str()) == 0;
        if (!ok) unlinkat(folderFd, temp.c_str(), 0);
      }
    }
    if (ok && readable) fsync(folderFd);  // the rename itself reaches the disk with the folder
  }
  close(folderFd);
  return ok;
}

std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return "";
  std::string folder = home;
  if (folder.back() != '/') folder += '/';
  return folder + ".config";
}

bool FileExistsOrCanBeCreated(const std::string& path) {
  if (faccessat(AT_FDCWD, path.c_str(), F_OK, AT_EACCESS) == 0) return true;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat info {};
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) == 0) {
      // The umask may have taken bits away from the owner: the mode is exactly 0700.
      if (chmod(part.c_str(), 0700) != 0) return false;
    }
    if (end == std::string::npos) break;
  }
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char folder[PATH_MAX];
  if (getcwd(folder, sizeof folder) == nullptr) return path;
  std::string absolute = folder;
  if (absolute.back() != '/') absolute += '/';
  return absolute + path;
}

}  // namespace irdesk::linux_backend
