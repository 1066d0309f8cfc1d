#include "platform/linux/event_loop.h"

#include <time.h>

#include <algorithm>
#include <climits>

namespace irdesk::linux_backend {

uint64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void EventLoop::AddDescriptors(Descriptors source) { sources_.push_back(std::move(source)); }

void EventLoop::AddPendingCheck(uint32_t wakeMask, std::function<bool()> pending) {
  pendingChecks_.push_back({wakeMask, std::move(pending)});
}

void EventLoop::AddDueTime(uint32_t wakeMask, std::function<uint64_t()> nextDue) {
  dueTimes_.push_back({wakeMask, std::move(nextDue)});
}

void EventLoop::AddSleepCap(uint32_t wakeMask, int periodMs, std::function<bool()> active) {
  sleepCaps_.push_back({wakeMask, periodMs, std::move(active)});
}

void EventLoop::AddBeforeLook(std::function<void()> prepare) { beforeLook_.push_back(std::move(prepare)); }

void EventLoop::AddPumpStep(PumpStep place, std::function<void()> step) {
  // After every step of the same place or an earlier one.
  auto later = std::upper_bound(steps_.begin(), steps_.end(), place,
                                [](PumpStep value, const Step& step) { return value < step.place; });
  steps_.insert(later, Step{place, std::move(step)});
}

bool EventLoop::InputPending(uint32_t wakeMask, uint64_t now) const {
  for (const DueTime& source : dueTimes_) {
    if ((wakeMask & source.wakeMask) != 0 && source.nextDue() <= now) return true;
  }
  for (const PendingCheck& check : pendingChecks_) {
    if ((wakeMask & check.wakeMask) != 0 && check.pending()) return true;
  }
  return false;
}

EventLoop::WaitEnd EventLoop::Wait(uint32_t milliseconds, uint32_t wakeMask, FunctionRef<bool()> signalled) {
  const uint64_t start = NowMs();
  bool looked = false;
  bool capElapsed = false;  // the last sleep was cut short by a cap and lasted its whole period
  for (;;) {
    if (signalled()) return WaitEnd::kSignalled;
    for (const auto& prepare : beforeLook_) prepare();
    const uint64_t now = NowMs();
    if (capElapsed || InputPending(wakeMask, now)) return WaitEnd::kInput;
    const bool expired = milliseconds != kInfinite && now - start >= milliseconds;
    if (expired && looked) return WaitEnd::kTimeout;

    int64_t wait = milliseconds == kInfinite ? -1 : expired ? 0 : static_cast<int64_t>(start + milliseconds - now);
    for (const DueTime& source : dueTimes_) {
      if ((wakeMask & source.wakeMask) == 0) continue;
      const uint64_t due = source.nextDue();
      if (due == UINT64_MAX) continue;  // nothing to fall due
      auto untilDue = static_cast<int64_t>(due - now);
      if (wait < 0 || untilDue < wait) wait = untilDue;
    }
    int capPeriod = -1;
    for (const SleepCap& cap : sleepCaps_) {
      if ((wakeMask & cap.wakeMask) != 0 && cap.active() && (wait < 0 || wait > cap.periodMs)) {
        wait = cap.periodMs;
        capPeriod = cap.periodMs;
      }
    }
    PollSources(Look::kWait, static_cast<int>(std::min<int64_t>(wait, INT_MAX)));
    looked = true;
    capElapsed = capPeriod >= 0 && NowMs() - now >= static_cast<uint64_t>(capPeriod);
  }
}

void EventLoop::Pump() {
  for (const auto& prepare : beforeLook_) prepare();
  PollSources(Look::kPump, 0);
  for (const Step& step : steps_) step.run();
}

void EventLoop::PollSources(Look look, int timeoutMs) {
  pollFds_.clear();
  parts_.clear();
  for (const Descriptors& source : sources_) {
    const size_t from = pollFds_.size();
    if (source.add) source.add(look, pollFds_);
    parts_.emplace_back(from, pollFds_.size());
  }
  // The pump only looks: with nothing to look at, or just after a poll that found nothing on the
  // same descriptors, there is no system call at all. A skipped look keeps the record of the poll
  // it stands for, so that each descriptor a pump wants is polled at least once a millisecond.
  const bool skip = look == Look::kPump && (pollFds_.empty() || StillQuiet());
  if (skip) {
    for (pollfd& entry : pollFds_) entry.revents = 0;
  } else {
    const int found = poll(pollFds_.data(), pollFds_.size(), timeoutMs);
    quietFds_.clear();
    if (found <= 0) {
      for (pollfd& entry : pollFds_) entry.revents = 0;
    }
    // What this poll found nothing on: a failed poll (a signal) found nothing certain.
    if (found >= 0) {
      for (const pollfd& entry : pollFds_) {
        if (entry.revents == 0) quietFds_.push_back(entry);
      }
      quietAt_ = NowMs();
    }
  }
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (!sources_[i].took) continue;
    const auto [from, to] = parts_[i];
    sources_[i].took(look, std::span<const pollfd>(pollFds_).subspan(from, to - from));
  }
}

bool EventLoop::StillQuiet() const {
  if (quietFds_.empty() || NowMs() != quietAt_) return false;
  for (const pollfd& wanted : pollFds_) {
    const bool covered = std::any_of(quietFds_.begin(), quietFds_.end(), [&](const pollfd& polled) {
      return polled.fd == wanted.fd && (wanted.events & ~polled.events) == 0;
    });
    if (!covered) return false;
  }
  return true;
}

}  // namespace irdesk::linux_backend
