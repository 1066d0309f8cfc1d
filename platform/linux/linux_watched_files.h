// WatchedFiles over Linux (platform/watched_files.h): whole-file reads by the settings file's own
// rules, and file watches through inotify (file_watch.h), which the event loop polls with
// everything else; a change is posted input (QS_POSTMESSAGE) and its callback runs from the pump.
#pragma once

#include "platform/linux/event_loop.h"
#include "platform/linux/file_watch.h"
#include "platform/watched_files.h"

namespace irdesk::linux_backend {

class LinuxWatchedFiles final : public WatchedFiles {
 public:
  explicit LinuxWatchedFiles(EventLoop& loop);

  bool ReadFileBytes(const Text& path, std::string& contents) override;
  uint32_t WatchFile(const Text& path, std::function<void()> changed) override;
  void StopWatchingFile(uint32_t watch) override;

 private:
  FileWatches fileWatches_;
};

}  // namespace irdesk::linux_backend
