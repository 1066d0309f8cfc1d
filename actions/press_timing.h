// The timing of presses: which action a button line sets off, and when, for buttons that can be
// held (NAME:hold) or pressed twice (NAME:double) and for repeats paced by time (repeat=D/R).
//
// The receiver tells a press (count 0) and its repeats (a held button repeats about every
// 110 ms); it never tells a release. A press has ended once no repeat came for kReleaseMs. So a
// button with a hold acts on release when it was short, or once with the first repeat that comes
// when it has been held for its time; a button with a double press waits, from its press, for a
// second press within its time. A button with neither acts at once, as if this were not here.
//
// Logic only: the caller gives the time (the tick count, in ms) with every call, runs what comes
// back in order, and calls Advance at NextDue. One press is followed at a time: a press of
// another button ends the one before (a short press, so its plain action runs first).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "actions/action_table.h"

namespace irdesk {

// No repeat for this long after the last signal: the press has ended. Above the ~110 ms between
// the repeats of a held button and the jitter of their delivery; below the matcher's late-repeat
// window, so the end of a press is known before a late repeat could still count.
inline constexpr uint32_t kReleaseMs = 200;

// What set an action off, for the program of a run action (IRDESK_PRESS).
enum class PressKind { kPress, kHold, kDouble, kRepeat };
const char* PressKindWord(PressKind kind);

// What one button does, looked up at its press: its plain action (none: nothing), and its hold
// and double-press actions.
struct PressBinding {
  std::optional<ButtonAction> action;
  std::optional<TimedAction> hold;
  std::optional<TimedAction> twice;
  Text defaultTarget = kDefaultTargetTitle;  // the table's Window=
  Handle front = 0;                          // the window in front at the press, for the actions of a program's section

  bool Timed() const { return hold.has_value() || twice.has_value(); }
};

// An action to run now.
struct PressRun {
  ButtonAction action;
  PressKind kind = PressKind::kPress;
  Text name;          // the button's
  int16_t count = 0;  // the line's count (for a hold: the last repeat's)
  Text defaultTarget;
  Handle front = 0;
};

class PressTiming {
 public:
  // A press of the button name (a line with count 0) at now, with what it does.
  std::vector<PressRun> Press(const Text& name, PressBinding binding, uint32_t now);
  // A repeat of name at now. A repeat keeps the binding of its press; lookUp gives one when the
  // press is not known (a press before the program followed it).
  std::vector<PressRun> Repeat(const Text& name, int16_t count, uint32_t now,
                               const std::function<PressBinding()>& lookUp);
  // Everything that has come due by now, earliest first.
  std::vector<PressRun> Advance(uint32_t now);
  // When Advance has something to do next, as a tick count; none while nothing waits.
  std::optional<uint32_t> NextDue() const;
  // Forgets the press: nothing more comes of it.
  void Clear() { press_.reset(); }

 private:
  enum class Phase {
    kDown,  // held, or not yet known to have ended
    kUp,    // ended short; waiting for a second press
    kDone,  // its action chosen: only the repeats of a plain action that has run can act
  };
  struct Followed {
    Text name;
    PressBinding binding;
    uint32_t pressedAt = 0;
    uint32_t lastSignal = 0;
    int16_t count = 0;
    Phase phase = Phase::kDown;
    bool plainRan = false;
    std::optional<uint32_t> lastRepeatRun;
  };
  // What comes due first and when.
  enum class Due { kRelease, kDoubleWindow };
  std::optional<std::pair<Due, uint32_t>> NextEvent() const;
  // The plain action of the press, now.
  void RunPlain(std::vector<PressRun>& runs);
  // The press ends before its time: a short press whose plain action has not run runs it.
  void EndEarly(std::vector<PressRun>& runs);
  PressRun Run(const ButtonAction& action, PressKind kind, int16_t count) const;
  // Whether a repeat at now may act under the plain action's pace; notes it when it may.
  bool PaceAllows(uint32_t now);

  std::optional<Followed> press_;
};

}  // namespace irdesk
