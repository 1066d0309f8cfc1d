/*
 * Maps folder events from inotify back to the single files that callers asked about. Add records
 * one or two places for a file, each a folder's watch descriptor and a name in it. Collect reads
 * the events and only marks the matching watches; Dispatch later runs their callbacks, so no
 * callback runs while events are being parsed. Watches in the same folder share a descriptor, and
 * for that reason Remove checks whether it is still in use before giving it back.
 */
#include "platform/linux/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace irdesk::linux_backend {
namespace {

// What can change a file seen from its folder. Writes count once the writer closes the file, so
// that a file being written wakes the program once, not at every write.
constexpr uint32_t kFolderEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_ONLYDIR;

}  // namespace

FileWatches::~FileWatches() {
  if (inotify_ >= 0) close(inotify_);
}

bool FileWatches::WatchPlace(const std::string& path, std::vector<Place>& places) {
  const size_t slash = path.rfind('/');
  // "a/b.ini" splits into "a" and "b.ini", "/b.ini" into "/" and "b.ini", and a bare "b.ini" is
  // looked for in the current folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return false;
  // The same folder gives the same descriptor, with the same events for every watch.
  const int wd = inotify_add_watch(inotify_, folder.c_str(), kFolderEvents);
  if (wd < 0) return false;
  for (const Place& place : places) {
    // A link and its target can lead to the same folder and name; one place is enough then.
    if (place.wd == wd && place.name == name) return true;
  }
  places.push_back({wd, name});
  return true;
}

bool FileWatches::FolderInUse(int wd) const {
  for (const Watch& watch : watches_) {
    for (const Place& place : watch.places) {
      if (place.wd == wd) return true;
    }
  }
  return false;
}

uint32_t FileWatches::Add(const std::string& path, std::function<void()> changed) {
  if (inotify_ < 0) inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return 0;
  Watch watch;
  if (!WatchPlace(path, watch.places)) return 0;
  char resolved[PATH_MAX];
  // This second place is an extra: if the file does not exist yet or the target's folder cannot be
  // watched, the watch through the given path still stands.
  if (realpath(path.c_str(), resolved) != nullptr && path != resolved) WatchPlace(resolved, watch.places);
  do {
    ++lastId_;
  } while (lastId_ == 0);
  watch.id = lastId_;
  watch.changed = std::move(changed);
  watches_.push_back(std::move(watch));
  return lastId_;
}

void FileWatches::Remove(uint32_t id) {
  auto found = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& watch) { return watch.id == id; });
  if (found == watches_.end()) return;
  std::vector<Place> places = std::move(found->places);
  // Erased before FolderInUse is asked; otherwise the watch would count as a user of its own
  // folders and they would never be released.
  watches_.erase(found);
  for (const Place& place : places) {
    if (place.wd >= 0 && !FolderInUse(place.wd)) inotify_rm_watch(inotify_, place.wd);
  }
}

void FileWatches::AddPollFds(std::vector<pollfd>& fds) const {
  if (Fd() >= 0) fds.push_back({inotify_, POLLIN, 0});
}

void FileWatches::Collect() {
  if (inotify_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(inotify_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      // Copied out, so the fields are read from a proper object; the name stays in the buffer and
      // is valid until the next read.
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof(inotify_event);
      const bool named = event.len > 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      for (Watch& watch : watches_) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          watch.pending = true;  // events were lost: every file may have changed
          continue;
        }
        for (Place& place : watch.places) {
          if (place.wd != event.wd) continue;
          if ((event.mask & IN_IGNORED) != 0) {
            // No folder event carries -1, so this place stops matching, and Remove skips it.
            place.wd = -1;  // the folder is gone, and with it this part of the watch
          } else if (named && place.name == name) {
            watch.pending = true;
          }
        }
      }
    }
  }
}

bool FileWatches::Pending() const {
  return std::any_of(watches_.begin(), watches_.end(), [](const Watch& watch) { return watch.pending; });
}

void FileWatches::Dispatch() {
  // Ids are collected first because a callback may add or remove watches, which can move the
  // elements of watches_ and invalidate iterators into it.
  std::vector<uint32_t> due;
  for (Watch& watch : watches_) {
    if (!watch.pending) continue;
    // Unmarked before the callback runs, so a mark set meanwhile is kept for the next Dispatch.
    watch.pending = false;
    due.push_back(watch.id);
  }
  for (uint32_t id : due) {
    auto found = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& watch) { return watch.id == id; });
    if (found == watches_.end()) continue;  // removed by an earlier callback
    // Runs from a copy, since a callback that removes its own watch destroys the stored function
    // while it is still executing.
    std::function<void()> changed = found->changed;
    if (changed) changed();
  }
}

}  // namespace irdesk::linux_backend
