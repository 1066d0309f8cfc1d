#include "actions/watch_component.h"

#include <limits>
#include <map>
#include <string>

#include "actions/button_actions.h"
#include "app/program_state.h"
#include "settings/ini.h"

namespace irdesk {
namespace {

// The timer callback has no context of its own: the running timers find their manager here.
std::map<uintptr_t, WatchManager*>& RunningTimers() {
  static std::map<uintptr_t, WatchManager*> timers;
  return timers;
}

LResult IRDESK_CALLBACK WatchTimerProc(Handle /*window*/, uint32_t /*message*/, WParam id, LParam /*time*/) {
  // A tick that was already queued when its timer was stopped finds no entry and is dropped.
  const auto found = RunningTimers().find(id);
  if (found != RunningTimers().end()) found->second->Watch();
  return 0;
}

}  // namespace

WatchManager::~WatchManager() { StopTimer(); }

int32_t WatchManager::AttachSource(const std::shared_ptr<WatchSource>& source, int32_t periodMs, int16_t* attached) {
  if (attached != nullptr) *attached = 0;
  if (source == nullptr) return kEPointer;
  if (periodMs < 1) return kEInvalidArg;
  StopTimer();
  source_ = source;
  periodMs_ = periodMs;
  lastReported_ = 0;
  reportedCount_ = 0;
  if (!StartTimer()) {
    source_ = nullptr;
    return kEFail;
  }
  if (attached != nullptr) *attached = -1;
  return kSOk;
}

int32_t WatchManager::SetWatchList(const Text& names) {
  names_.clear();
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(u';', start);
    if (end == Text::npos) end = names.size();
    std::string ansi;
    // A title that the ANSI code page cannot hold names no window that FindWindowA could find.
    if (end > start && Os().text.ToAnsi(names.substr(start, end - start), ansi)) names_.push_back(ansi);
    start = end + 1;
  }
  return kSOk;
}

int32_t WatchManager::DetachSource(const std::shared_ptr<WatchSource>& source, int32_t* reported) {
  if (source == nullptr || source != source_) return kSFalse;
  StopTimer();
  if (reported != nullptr) *reported = reportedCount_;
  source_ = nullptr;
  return kSOk;
}

int32_t WatchManager::SetWatchValue(int32_t periodMs) {
  if (periodMs < 1) return kEInvalidArg;
  const bool changed = periodMs != periodMs_;
  periodMs_ = periodMs;
  // An unchanged period still starts a timer when none runs, so a call can resume watching after
  // an earlier kEFail.
  if (source_ == nullptr || (!changed && timerId_ != 0)) return kSOk;
  StopTimer();
  return StartTimer() ? kSOk : kEFail;
}

void WatchManager::Watch() {
  if (source_ == nullptr) return;
  Handle found = 0;
  for (const std::string& name : names_) {
    // The next period sees what this look missed: no need to ask the display anew every time.
    found = Os().programs.FindWindowAsKnown(name.c_str());
    if (found != 0) break;
  }
  if (found == 0 || found == lastReported_) return;
  lastReported_ = found;
  ++reportedCount_;
  // The handler may detach the source while it runs; the local reference keeps it alive.
  const std::shared_ptr<WatchSource> source = source_;
  source->RaiseEventMsg(DecimalText(found), kWindowFoundId);
}

bool WatchManager::StartTimer() {
  timerId_ = Os().hooks.SetTimer(0, 0, static_cast<uint32_t>(periodMs_), &WatchTimerProc);
  if (timerId_ == 0) return false;
  RunningTimers()[timerId_] = this;
  return true;
}

void WatchManager::StopTimer() {
  if (timerId_ == 0) return;
  Os().hooks.KillTimer(0, timerId_);
  RunningTimers().erase(timerId_);
  timerId_ = 0;
}

void TakeWatchReport(const Text& strMessage, int32_t ID) {
  if (ID != kWindowFoundId) return;
  size_t i = 0;
  const bool negative = !strMessage.empty() && strMessage[0] == u'-';
  if (negative) i = 1;
  if (i == strMessage.size()) return;
  int64_t value = 0;
  for (; i < strMessage.size(); ++i) {
    const char16_t c = strMessage[i];
    if (c < u'0' || c > u'9') return;
    value = value * 10 + (c - u'0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return;
  Program().OkTarget = static_cast<Handle>(value);
}

}  // namespace irdesk
