#include "platform/linux/linux_watched_files.h"

#include <utility>

#include "platform/common/cp1252.h"
#include "platform/linux/profile_file.h"

namespace irdesk::linux_backend {
LinuxWatchedFiles::LinuxWatchedFiles(EventLoop& loop) {
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { fileWatches_.AddPollFds(fds); },
                       [this](EventLoop::Look, std::span<const pollfd> polled) {
                         if (AnyReady(polled)) fileWatches_.Collect();
                       }});
  loop.AddPendingCheck(kQsPostMessage, [this] { return fileWatches_.Pending(); });
  loop.AddPumpStep(PumpStep::kFileWatches, [this] { fileWatches_.Dispatch(); });
}

bool LinuxWatchedFiles::ReadFileBytes(const Text& path, std::string& contents) {
  std::string name;
  if (!Cp1252FromText(path, name)) return false;
  // The settings file's own read: a regular file only, never an open that waits (a FIFO in the
  // file's place cannot hold the program), at most kWholeFileLimit bytes. Said nowhere: the
  // caller tells what a failure means.
  ProfileFileRead read = ReadProfileFile(name);
  if (read.outcome != ProfileFileRead::Outcome::kRead) return false;
  contents = std::move(*read.contents);
  return true;
}

uint32_t LinuxWatchedFiles::WatchFile(const Text& path, std::function<void()> changed) {
  std::string name;
  if (!Cp1252FromText(path, name)) return 0;
  return fileWatches_.Add(name, std::move(changed));
}

void LinuxWatchedFiles::StopWatchingFile(uint32_t watch) { fileWatches_.Remove(watch); }

}  // namespace irdesk::linux_backend
