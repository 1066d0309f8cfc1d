#include "app/settings_watch.h"

#include <algorithm>
#include <cstring>

namespace irdesk {

SettingsWatch::Fingerprint SettingsWatch::Of(const std::string& bytes) {
  // Eight bytes a step, each step a bijection of the hash for a given word: two contents that
  // differ in one word (an edit in place) never have the same hash.
  uint64_t hash = 0x243F6A8885A308D3u;
  for (size_t at = 0; at < bytes.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, std::min<size_t>(8, bytes.size() - at));
    hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    hash ^= hash >> 32;
  }
  return {bytes.size(), hash};
}

void SettingsWatch::Start(const Text& fileName) {
  Stop();
  fileName_ = fileName;
  started_ = true;
  watch_ = Os().files.WatchFile(fileName_, [this] { LookAgainLater(); });
  if (watch_ != 0 && Contents() != known_) LookAgainLater();
}

void SettingsWatch::Known(std::optional<Fingerprint> contents) {
  known_ = contents;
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
  // If known_ is A and an editor has saved B, known_ stays A, so a later look still finds the
  // difference.
  const bool inForce = started_ && Contents() == known_;
  write();
  if (inForce) known_ = Contents();
}

std::optional<SettingsWatch::Fingerprint> SettingsWatch::OfFile(const Text& fileName) {
  std::string bytes;
  if (!Os().files.ReadFileBytes(fileName, bytes)) return std::nullopt;
  return Of(bytes);
}

std::optional<SettingsWatch::Fingerprint> SettingsWatch::Contents() const { return OfFile(fileName_); }

void SettingsWatch::Settled() {
  if (!started_ || Contents() == known_) return;
  // known_ is not updated here; the reload has to pass the new bytes to Known, or the next notice
  // asks again.
  if (reload_) reload_();
}

}  // namespace irdesk
