// Learning a button: the flow from a name to a new entry of the code table. It asks the code
// capture (recognition/code_capture.h) for presses, tells the user in the log what to do, and adds
// the entry to Settings.ini once two presses have given the same code:
//
//   Learning "Mute": press the button on the remote.
//   Press "Mute" once more to confirm.
//   Learned "Mute": 0001011101... (entry 5).
//
// Two presses that differ start the pair again; 30 s without a press, a cancel, or a switch to the
// terminal mode end learning with a log line. A name, code or table that cannot take the entry
// ends it with "Not learned: " and the reason. Nothing is written but the two keys of the entry.
#pragma once

#include <cstdint>
#include <functional>

#include "app/one_shot_timer.h"
#include "platform/os.h"

namespace irdesk {

// How learning ended.
enum class LearnResult {
  kLearned,      // the entry was added and the table reloaded
  kEnded,        // no press in time, or cancelled: nothing changed
  kRefused,      // the name, the code, a full table or the terminal mode: nothing changed
  kWriteFailed,  // Settings.ini could not be written: the table is as before
};

// How long learning waits for a press.
inline constexpr uint32_t kLearnTimeoutMs = 30000;

class LearnFlow {
 public:
  struct Events {
    std::function<void()> reload;                              // reads the settings again, after the entry was written
    std::function<void(LearnResult, const Text& line)> ended;  // learning is over; line: what the log said
  };
  explicit LearnFlow(Events events) : events_(std::move(events)) {}
  ~LearnFlow();
  LearnFlow(const LearnFlow&) = delete;
  LearnFlow& operator=(const LearnFlow&) = delete;

  // Starts learning a button called name (blanks around it do not count) at baudSetting. A name,
  // a full table or a baud other than 4800 refuse at once. Learning that runs is cancelled first.
  void Begin(const Text& name, int32_t baudSetting);
  // Ends learning as cancelled, with its log line; nothing when none runs.
  void Cancel();
  // The receiver now runs at baudSetting: anything but 4800 ends learning.
  void BaudChanged(int32_t baudSetting);
  bool Learning() const { return phase_ != Phase::kIdle; }

 private:
  enum class Phase { kIdle, kFirstPress, kConfirmPress };

  void Captured(const Text& bits);
  void TimedOut();
  // The reason bits cannot be learned as name_, or empty.
  Text CodeRefusal(const Text& bits) const;
  void Write(const Text& bits);
  void End(LearnResult result, const Text& line);
  void WaitForPress();

  Events events_;
  Phase phase_ = Phase::kIdle;
  Text name_;
  Text first_;  // the code of the first press of the pair
  OneShotTimer timeout_;
};

}  // namespace irdesk
