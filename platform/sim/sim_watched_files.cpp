#include "platform/sim/sim_watched_files.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/common/cp1252.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;
using detail::Lower;

void SimWatchedFiles::NotifyFileChanged(const std::string& name) {
  const std::string lower = Lower(name);
  for (auto& [id, watch] : watches_) {
    if (watch.name != lower || watch.posted) continue;
    watch.posted = true;
    world.PostInput([this, id = id] {
      auto found = watches_.find(id);
      if (found == watches_.end()) return;  // stopped meanwhile
      found->second.posted = false;
      std::function<void()> changed = found->second.changed;
      if (changed) changed();
    });
  }
}

bool SimWatchedFiles::ReadFileBytes(const Text& path, std::string& contents) {
  std::string name;
  Cp1252FromText(path, name);
  std::optional<std::string> file = world.File(name);
  bool unreadable = std::find(unreadableFiles.begin(), unreadableFiles.end(), Lower(name)) != unreadableFiles.end();
  bool ok = file.has_value() && !unreadable && file->size() <= kWholeFileLimit;
  if (ok) contents = *file;
  world.Record("ReadFileBytes", name, ok);
  return ok;
}

uint32_t SimWatchedFiles::WatchFile(const Text& path, std::function<void()> changed) {
  std::string name;
  Cp1252FromText(path, name);
  const size_t slash = name.find_last_of('\\');
  const std::string folder = Lower(name.substr(0, slash == std::string::npos ? 0 : slash));
  const std::vector<std::string>& missing = world.missingFolders;
  if (std::find(missing.begin(), missing.end(), folder) != missing.end()) {
    world.Record("WatchFile", name, 0);
    return 0;
  }
  const uint32_t id = nextWatch_++;
  watches_[id] = {Lower(name), std::move(changed), false};
  world.Record("WatchFile", name, id);
  return id;
}

void SimWatchedFiles::StopWatchingFile(uint32_t watch) {
  const bool known = watches_.erase(watch) != 0;
  world.Record("StopWatchingFile", Args(watch), known);
}

}  // namespace irdesk::sim
