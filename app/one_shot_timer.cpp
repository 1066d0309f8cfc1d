#include "app/one_shot_timer.h"

#include <map>

namespace irdesk {
namespace {

// The timers that are running, by the platform's id: the callback has nothing but the id.
std::map<uintptr_t, OneShotTimer*>& RunningTimers() {
  static std::map<uintptr_t, OneShotTimer*> timers;
  return timers;
}

}  // namespace

void OneShotTimer::Start(uint32_t milliseconds, std::function<void()> due) {
  Stop();
  id_ = Os().hooks.SetTimer(0, 0, milliseconds, &OneShotTimer::Fire);
  if (id_ == 0) return;
  due_ = std::move(due);
  RunningTimers()[id_] = this;
}

void OneShotTimer::Stop() {
  if (id_ == 0) return;
  Os().hooks.KillTimer(0, id_);
  RunningTimers().erase(id_);
  id_ = 0;
  due_ = nullptr;
}

LResult IRDESK_CALLBACK OneShotTimer::Fire(Handle, uint32_t, WParam id, LParam) {
  auto found = RunningTimers().find(id);
  if (found == RunningTimers().end()) return 0;  // a tick that was already on its way when it was stopped
  OneShotTimer& timer = *found->second;
  std::function<void()> due = std::move(timer.due_);
  timer.Stop();
  if (due) due();  // may start the timer again, or destroy it
  return 0;
}

}  // namespace irdesk
