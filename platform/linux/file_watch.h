// Watches of single files through one inotify descriptor, which the backend's poll serves: the
// wait sleeps on it with everything else, and the message processing runs the callbacks of the
// files that changed. A file is watched through its folder (an editor that replaces the file
// leaves a watch of the file itself behind on the old one); a symbolic link's target is watched
// as well, since a rewrite replaces the target.
#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace irdesk::linux_backend {

class FileWatches {
 public:
  FileWatches() = default;
  ~FileWatches();
  FileWatches(const FileWatches&) = delete;
  FileWatches& operator=(const FileWatches&) = delete;

  // Watches the file at path (bytes as the system takes them); 0 when its folder cannot be watched.
  uint32_t Add(const std::string& path, std::function<void()> changed);
  void Remove(uint32_t id);

  // The descriptor to poll (POLLIN), while any file is watched.
  void AddPollFds(std::vector<pollfd>& fds) const;
  int Fd() const { return watches_.empty() ? -1 : inotify_; }
  // Reads, without blocking, the changes that have come, and marks the watches they concern.
  void Collect();
  // Whether a marked watch waits for its callback.
  bool Pending() const;
  // Runs the callback of every marked watch, once, and unmarks it. A callback may add or remove
  // watches.
  void Dispatch();

 private:
  struct Place {
    int wd = -1;
    std::string name;  // the file's name in the watched folder
  };
  struct Watch {
    uint32_t id = 0;
    std::vector<Place> places;
    std::function<void()> changed;
    bool pending = false;
  };
  bool WatchPlace(const std::string& path, std::vector<Place>& places);
  bool FolderInUse(int wd) const;

  int inotify_ = -1;
  std::vector<Watch> watches_;
  uint32_t lastId_ = 0;
};

}  // namespace irdesk::linux_backend
