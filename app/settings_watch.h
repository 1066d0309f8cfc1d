// Watches Settings.ini while the program runs and asks for a reload when what the file holds
// differs from what the settings in force were read from. A change notice of the platform waits
// until the file has been quiet for a moment (an editor's save is several writes), and a notice
// that leaves the bytes as they were (the program's own writes after a reload, changes of other
// files of the folder) asks for nothing, so no write of the program causes a reload of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/one_shot_timer.h"
#include "platform/os.h"

namespace irdesk {

// How long the file must stay unchanged before it is read.
inline constexpr uint32_t kSettingsQuietMs = 300;

class SettingsWatch {
 public:
  explicit SettingsWatch(std::function<void()> reload) : reload_(std::move(reload)) {}
  ~SettingsWatch() { Stop(); }
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

  // Watches fileName, whose bytes the settings in force were read from (Known). When it holds
  // something else already, a reload is asked for once it is quiet. When the platform cannot
  // watch the folder, no change is noticed, but LookAgainLater still works.
  void Start(const Text& fileName);
  // No notice, and no reload, from now on.
  void Stop();
  // What is kept of the bytes in force: their length and a hash, not a copy of a file that may
  // hold a code table of a megabyte.
  struct Fingerprint {
    uint64_t size = 0;
    uint64_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
  };
  static Fingerprint Of(const std::string& bytes);
  // The fingerprint of what fileName holds now; nothing when it cannot be read.
  static std::optional<Fingerprint> OfFile(const Text& fileName);

  // The fingerprint of the bytes the settings in force come from; nothing when the file could
  // not be read (then only a readable file asks for a reload again). A folder that could not be
  // watched (not made yet) is tried again.
  void Known(std::optional<Fingerprint> contents);
  // Looks at the file again once it is quiet (it changed while it was being read).
  void LookAgainLater();
  // Runs write, a write of the program's own to the file. When the file held the bytes in force
  // before it, what it holds afterwards is in force too, so the write reloads nothing; a change
  // of someone else's that came first is still read.
  void OwnWrite(const std::function<void()>& write);

 private:
  void Settled();
  std::optional<Fingerprint> Contents() const;

  std::function<void()> reload_;
  Text fileName_;
  bool started_ = false;
  uint32_t watch_ = 0;
  std::optional<Fingerprint> known_;
  OneShotTimer quiet_;
};

}  // namespace irdesk
