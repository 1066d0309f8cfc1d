#include "platform/linux/thread_timers.h"

#include <algorithm>
#include <utility>

namespace irdesk::linux_backend {
namespace {

constexpr uint32_t kUserTimerMinimum = 10;
constexpr uint32_t kUserTimerMaximum = 0x7FFFFFFF;
constexpr uint64_t kTimerGridMs = 16;

}  // namespace

uintptr_t ThreadTimers::Set(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  milliseconds = std::clamp(milliseconds, kUserTimerMinimum, kUserTimerMaximum);
  if (window == 0 && (id == 0 || Find(0, id) == timers_.end())) id = NewThreadTimerId();
  auto existing = Find(window, id);
  const uint64_t due = (NowMs() + milliseconds + kTimerGridMs - 1) / kTimerGridMs * kTimerGridMs;
  Timer timer{window, id, milliseconds, due, callback};
  if (existing != timers_.end()) {
    *existing = timer;
  } else {
    timers_.push_back(timer);
  }
  return id != 0 ? id : 1;
}

bool ThreadTimers::Kill(Handle window, uintptr_t id) {
  auto found = Find(window, id);
  if (found == timers_.end()) return false;
  timers_.erase(found);
  return true;
}

uint64_t ThreadTimers::NextDue() const {
  uint64_t due = UINT64_MAX;
  for (const Timer& timer : timers_) due = std::min(due, timer.due);
  return due;
}

void ThreadTimers::FireDue(FunctionRef<void(Handle window, uintptr_t id)> withoutCallback) {
  const uint64_t now = NowMs();
  // The list of the last pass is reused, so a tick allocates nothing; a callback that pumps runs a
  // pass of its own on a list of its own.
  std::vector<std::pair<Handle, uintptr_t>> due = std::move(spareDue_);
  due.clear();
  for (const Timer& timer : timers_) {
    if (timer.due <= now) due.emplace_back(timer.window, timer.id);
  }
  for (const auto& [window, id] : due) {
    auto timer = Find(window, id);  // an earlier callback may have killed or reset it
    if (timer == timers_.end() || timer->due > now) continue;
    // One tick per period at most, however late: no burst after a long callback.
    timer->due = timer->due + timer->period > now ? timer->due + timer->period : now + timer->period;
    WndProc callback = timer->callback;
    if (callback != nullptr) {
      callback(window, kWmTimer, id, static_cast<LParam>(static_cast<uint32_t>(NowMs())));  // GetTickCount
    } else {
      withoutCallback(window, id);
    }
  }
  spareDue_ = std::move(due);
}

std::vector<ThreadTimers::Timer>::iterator ThreadTimers::Find(Handle window, uintptr_t id) {
  return std::find_if(timers_.begin(), timers_.end(),
                      [&](const Timer& timer) { return timer.window == window && timer.id == id; });
}

uintptr_t ThreadTimers::NewThreadTimerId() {
  do {
    ++lastTimerId_;
    if (lastTimerId_ == 0) lastTimerId_ = 1;
  } while (Find(0, lastTimerId_) != timers_.end());
  return lastTimerId_;
}

}  // namespace irdesk::linux_backend
