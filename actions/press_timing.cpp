#include "actions/press_timing.h"

namespace irdesk {

const char* PressKindWord(PressKind kind) {
  switch (kind) {
    case PressKind::kPress: return "press";
    case PressKind::kHold: return "hold";
    case PressKind::kDouble: return "double";
    case PressKind::kRepeat: return "repeat";
  }
  return "press";
}

std::vector<PressRun> PressTiming::Press(const Text& name, PressBinding binding, uint32_t now) {
  std::vector<PressRun> runs = Advance(now);
  if (press_ && press_->name == name && press_->phase != Phase::kDone && press_->binding.twice &&
      now - press_->pressedAt <= press_->binding.twice->ms) {
    // The second press: the double press acts, and neither single press does; the second press
    // keeps the binding of the first.
    runs.push_back(Run(press_->binding.twice->action, PressKind::kDouble, 0));
    press_->phase = Phase::kDone;
    press_->lastSignal = now;
    return runs;
  }
  EndEarly(runs);
  press_ = Followed{name, std::move(binding), now, now, 0, Phase::kDown, false, std::nullopt};
  if (!press_->binding.Timed()) {
    RunPlain(runs);
    press_->phase = Phase::kDone;
  }
  return runs;
}

std::vector<PressRun> PressTiming::Repeat(const Text& name, int16_t count, uint32_t now,
                                          const std::function<PressBinding()>& lookUp) {
  std::vector<PressRun> runs = Advance(now);
  if (!press_ || press_->name != name) {
    EndEarly(runs);
    // A held button whose press came before: only a plain action's repeats can act, from now.
    press_ = Followed{name, lookUp(), now, now, 0, Phase::kDown, false, std::nullopt};
    press_->phase = Phase::kDone;
    press_->plainRan = !press_->binding.Timed();
  }
  Followed& press = *press_;
  // A repeat after the press was taken as ended (a late one) changes nothing.
  if (press.phase == Phase::kUp) return runs;
  press.lastSignal = now;
  press.count = count;
  // The hold comes with a repeat: proof that the button is held still, where a timer could only
  // guess from a repeat that might have been the last.
  if (press.phase == Phase::kDown && press.binding.hold && now - press.pressedAt >= press.binding.hold->ms) {
    runs.push_back(Run(press.binding.hold->action, PressKind::kHold, count));
    press.phase = Phase::kDone;
    return runs;
  }
  const std::optional<ButtonAction>& action = press.binding.action;
  // A button with a hold is never repeated: holding it is the hold.
  if (press.phase == Phase::kDone && press.plainRan && !press.binding.hold && action && action->repeat &&
      PaceAllows(now)) {
    runs.push_back(Run(*action, PressKind::kRepeat, count));
  }
  return runs;
}

std::vector<PressRun> PressTiming::Advance(uint32_t now) {
  std::vector<PressRun> runs;
  for (;;) {
    const std::optional<std::pair<Due, uint32_t>> next = NextEvent();
    if (!next || static_cast<int32_t>(now - next->second) < 0) break;
    Followed& press = *press_;
    switch (next->first) {
      case Due::kRelease:
        // Ended short: a second press may still come, else the plain action runs now.
        if (press.binding.twice && next->second - press.pressedAt < press.binding.twice->ms) {
          press.phase = Phase::kUp;
        } else {
          RunPlain(runs);
          press.phase = Phase::kDone;
        }
        break;
      case Due::kDoubleWindow:
        RunPlain(runs);
        press.phase = Phase::kDone;
        break;
    }
  }
  return runs;
}

std::optional<uint32_t> PressTiming::NextDue() const {
  const std::optional<std::pair<Due, uint32_t>> next = NextEvent();
  if (!next) return std::nullopt;
  return next->second;
}

std::optional<std::pair<PressTiming::Due, uint32_t>> PressTiming::NextEvent() const {
  if (!press_ || press_->phase == Phase::kDone) return std::nullopt;
  const Followed& press = *press_;
  const PressBinding& binding = press.binding;
  // Compared as times since the press, which the tick count's wrap cannot reorder.
  std::optional<std::pair<Due, uint32_t>> first;
  auto consider = [&](Due due, uint32_t sincePress) {
    if (!first || sincePress < first->second) first = {due, sincePress};
  };
  if (press.phase == Phase::kDown && binding.hold)
    consider(Due::kRelease, press.lastSignal - press.pressedAt + kReleaseMs);
  // Without a hold, a press held past the double press's time is a single press all the same.
  if (binding.twice && (press.phase == Phase::kUp || !binding.hold)) consider(Due::kDoubleWindow, binding.twice->ms);
  if (!first) return std::nullopt;
  first->second += press.pressedAt;
  return first;
}

void PressTiming::RunPlain(std::vector<PressRun>& runs) {
  Followed& press = *press_;
  press.plainRan = true;
  if (press.binding.action) runs.push_back(Run(*press.binding.action, PressKind::kPress, 0));
}

void PressTiming::EndEarly(std::vector<PressRun>& runs) {
  if (!press_ || press_->phase == Phase::kDone) return;
  RunPlain(runs);
  press_->phase = Phase::kDone;
}

PressRun PressTiming::Run(const ButtonAction& action, PressKind kind, int16_t count) const {
  return {action, kind, press_->name, count, press_->binding.defaultTarget, press_->binding.front};
}

bool PressTiming::PaceAllows(uint32_t now) {
  Followed& press = *press_;
  const std::optional<RepeatPace>& pace = press.binding.action->pace;
  if (!pace) return true;
  if (now - press.pressedAt < pace->delayMs) return false;
  if (press.lastRepeatRun && now - *press.lastRepeatRun < pace->rateMs) return false;
  press.lastRepeatRun = now;
  return true;
}

}  // namespace irdesk
