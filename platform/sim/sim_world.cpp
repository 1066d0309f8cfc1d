#include "platform/sim/sim_world.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {
namespace {

SimWorld* active = nullptr;

}  // namespace

using detail::Args;
using detail::Hex;
using detail::Lower;

SimFake::SimFake(SimWorld& world) : world(world) { world.fakes_.push_back(this); }

SimFake::~SimFake() { std::erase(world.fakes_, this); }

SimWorld::SimWorld() : previousActive_(active) { active = this; }

SimWorld::~SimWorld() {
  if (active == this) active = previousActive_;
}

SimWorld* SimWorld::Active() { return active; }

// ===== Record ====================================================================================

void SimWorld::Record(std::string name, std::string args, int64_t result) {
  calls.push_back({std::move(name), std::move(args), result});
}

size_t SimWorld::Count(std::string_view name) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<Call> SimWorld::CallsNamed(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

std::vector<std::string> SimWorld::CallNames() const {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(c.name);
  return out;
}

ptrdiff_t SimWorld::IndexOf(std::string_view name, size_t from) const {
  for (size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name) return static_cast<ptrdiff_t>(i);
  }
  return -1;
}

void SimWorld::ClearCalls() {
  calls.clear();
  closedHandleUses.clear();
  for (SimFake* fake : fakes_) fake->ClearRecords();
}

// ===== Window input, idle steps, stalls ==========================================================

void SimWorld::PostInput(std::function<void()> input) { input_.push_back(std::move(input)); }

void SimWorld::ProcessMessages() {
  Record("ProcessMessages", "", static_cast<int64_t>(input_.size()));
  ++processMessagesCount;
  while (!input_.empty()) {
    std::function<void()> input = std::move(input_.front());
    input_.pop_front();
    input();
  }
}

void SimWorld::AtIdle(std::function<void()> step, uint32_t delayMs) { idle_.push_back({std::move(step), delayMs}); }

void SimWorld::InputAtIdle(std::function<void()> input, uint32_t delayMs) {
  AtIdle([this, input = std::move(input)]() mutable { PostInput(std::move(input)); }, delayMs);
}

void SimWorld::CountWait() {
  ++waitCount_;
  if (waitCount_ > waitLimit) Stall("more than waitLimit waits: the program seems to busy-loop");
}

SimWorld::Sleep SimWorld::SleepInWait(uint32_t& remainingMs) {
  // Until the next idle step, the time limit, or forever.
  if (!idle_.empty()) {
    IdleStep& next = idle_.front();
    if (remainingMs != kInfinite && next.delayMs > remainingMs) {
      next.delayMs -= remainingMs;
      tick += remainingMs;
      return Sleep::kTimedOut;
    }
    tick += next.delayMs;
    if (remainingMs != kInfinite) remainingMs -= next.delayMs;
    std::function<void()> step = std::move(next.step);
    idle_.pop_front();
    step();
    return Sleep::kStepped;
  }
  if (remainingMs != kInfinite) {
    tick += remainingMs;
    return Sleep::kTimedOut;
  }
  if (stallInput) {
    PostInput(std::exchange(stallInput, nullptr));
    return Sleep::kStepped;
  }
  return Sleep::kStalled;
}

void SimWorld::Stall(const std::string& why) {
  std::fprintf(stderr, "sim: %s\n", why.c_str());
  throw SimStalled{why};
}

void SimWorld::Misuse(const std::string& why) {
  std::fprintf(stderr, "sim: %s\n", why.c_str());
  throw SimMisuse{why};
}

// ===== Handles ===================================================================================

bool SimWorld::IsOpen(Handle handle) const { return handles_.count(handle) != 0; }

size_t SimWorld::OpenHandleCount() const { return handles_.size(); }

Handle SimWorld::AddHandle(std::shared_ptr<HandleObject> object) {
  Handle value = 4;
  while (handles_.count(value) != 0) value += 4;
  handles_[value] = std::move(object);
  return value;
}

HandleObject* SimWorld::FindHandle(Handle handle, bool noteIfClosed) {
  auto it = handles_.find(handle);
  if (it != handles_.end()) return it->second.get();
  if (noteIfClosed && handle != 0 && handle != kInvalidHandle) closedHandleUses.push_back(handle);
  return nullptr;
}

void SimWorld::RemoveHandle(Handle handle) { handles_.erase(handle); }

// ===== Windows ===================================================================================

void SimWorld::AddWindow(Handle window) {
  windows_[window][kGwlWndProc] = reinterpret_cast<LParam>(&SimWorld::DefaultWindowProc);
}

void SimWorld::RemoveWindow(Handle window) { windows_.erase(window); }

bool SimWorld::IsWindow(Handle window) const { return window != 0 && windows_.count(window) != 0; }

LParam& SimWorld::WindowLong(Handle window, int32_t index) { return windows_.at(window)[index]; }

LResult SimWorld::SendToWindow(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (!IsWindow(window)) return 0;
  LParam proc = WindowLong(window, kGwlWndProc);
  if (proc == 0) return 0;
  return reinterpret_cast<WndProc>(proc)(window, message, wParam, lParam);
}

LResult IRDESK_CALLBACK SimWorld::DefaultWindowProc(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  if (active != nullptr) active->Record("DefWindowProc", Args(window, Hex{message}, wParam, lParam), 0);
  return 0;
}

// ===== Files =====================================================================================

void SimWorld::SetFile(const std::string& name, std::string contents) {
  auto [file, created] = files_.try_emplace(Lower(name));
  bool changed = created || file->second != contents;
  file->second = std::move(contents);
  if (changed) {
    for (SimFake* fake : fakes_) fake->FileChanged(name);
  }
}

std::optional<std::string> SimWorld::File(const std::string& name) const {
  auto it = files_.find(Lower(name));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

void SimWorld::RemoveFile(const std::string& name) {
  if (files_.erase(Lower(name)) != 0) {
    for (SimFake* fake : fakes_) fake->FileChanged(name);
  }
}

}  // namespace irdesk::sim
