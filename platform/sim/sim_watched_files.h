// The watched-files fake: whole-file reads and file watches over the world's files. Every change of
// a watched file through the sim (SetFile, RemoveFile, a profile write), or NotifyFileChanged,
// reaches the watch as window input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_world.h"
#include "platform/watched_files.h"

namespace irdesk::sim {

class SimWatchedFiles : public WatchedFiles, public SimFake {
 public:
  explicit SimWatchedFiles(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================

  // Posts the change of the file as window input to every watch of it: the watch's callback runs,
  // once for all changes posted before it runs.
  void NotifyFileChanged(const std::string& name);
  size_t LiveWatches() const { return watches_.size(); }
  // ReadFileBytes fails for these files (lower case), as for a file that cannot be read.
  std::vector<std::string> unreadableFiles;

  // ===== WatchedFiles ===========================================================================
  bool ReadFileBytes(const Text& path, std::string& contents) override;
  // Fails for a file in one of the world's missingFolders.
  uint32_t WatchFile(const Text& path, std::function<void()> changed) override;
  void StopWatchingFile(uint32_t watch) override;

 private:
  struct FileWatch {
    std::string name;  // lower case
    std::function<void()> changed;
    bool posted = false;  // a change is posted and has not run yet
  };

  void FileChanged(const std::string& name) override { NotifyFileChanged(name); }

  std::map<uint32_t, FileWatch> watches_;
  uint32_t nextWatch_ = 1;
};

}  // namespace irdesk::sim
