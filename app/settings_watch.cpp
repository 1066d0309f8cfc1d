#include "app/settings_watch.h"

namespace irdesk {

void SettingsWatch::Start(const Text& fileName) {
  Stop();
  fileName_ = fileName;
  started_ = true;
  watch_ = Os().files.WatchFile(fileName_, [this] { LookAgainLater(); });
  if (watch_ != 0 && Contents() != known_) LookAgainLater();
}

void SettingsWatch::Known(std::optional<std::string> contents) {
  known_ = std::move(contents);
  if (started_ && watch_ == 0) watch_ = Os().files.WatchFile(fileName_, [this] { LookAgainLater(); });
}

void SettingsWatch::Stop() {
  started_ = false;
  quiet_.Stop();
  if (watch_ != 0) Os().files.StopWatchingFile(watch_);
  watch_ = 0;
}

void SettingsWatch::LookAgainLater() {
  if (!started_) return;
  // Every notice starts the wait again: the file is read once its writer is done.
  quiet_.Start(kSettingsQuietMs, [this] { Settled(); });
}

void SettingsWatch::OwnWrite(const std::function<void()>& write) {
  const bool inForce = started_ && Contents() == known_;
  write();
  if (inForce) known_ = Contents();
}

std::optional<std::string> SettingsWatch::Contents() const {
  std::string bytes;
  if (!Os().files.ReadFileBytes(fileName_, bytes)) return std::nullopt;
  return bytes;
}

void SettingsWatch::Settled() {
  if (!started_ || Contents() == known_) return;
  if (reload_) reload_();
}

}  // namespace irdesk
