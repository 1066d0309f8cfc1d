#include "platform/linux/resume_watch.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace irdesk::linux_backend {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kBusDaemon[] = "org.freedesktop.DBus";
constexpr char kBusDaemonPath[] = "/org/freedesktop/DBus";
// Only the daemon can send as its own name: it stamps every other sender with a unique name.
constexpr char kOwnerChangedRule[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.login1'";

}  // namespace

struct ResumeWatch::Handlers {
  static int OwnerReply(sd_bus_message* reply, void* self, sd_bus_error*);
  static int OwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*);
  static int PrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error*);
};

ResumeWatch::ResumeWatch(EventLoop& loop) {
  if (!Connect()) return;
  loop.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { AddFds(fds); },
                       [this](EventLoop::Look, std::span<const pollfd> polled) { Took(polled); }});
  loop.AddPendingCheck(kQsSendMessage, [this] { return pending_ > 0; });
  loop.AddDueTime(kQsSendMessage, [this] { return retryAt_; });
  loop.AddPumpStep(PumpStep::kTimers, [this] { RetryIfDue(); });
}

bool ResumeWatch::Connect() {
  // Connecting to a local socket does not wait for the daemon; the handshake is left to the loop.
  if (sd_bus_open_system(&bus_) < 0) {
    bus_ = nullptr;
    return false;
  }
  // The daemon filters the broadcast by the name's owner. The owner is followed here as well, for a
  // signal sent to irdesk alone passes any rule: its subscription comes before the question, so
  // that no change between the two is missed.
  if (sd_bus_match_signal_async(bus_, nullptr, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", &Handlers::PrepareForSleep, nullptr, this) < 0 ||
      sd_bus_add_match_async(bus_, nullptr, kOwnerChangedRule, &Handlers::OwnerChanged, nullptr, this) < 0 ||
      sd_bus_call_method_async(bus_, nullptr, kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner",
                               &Handlers::OwnerReply, this, "s", kLogind) < 0) {
    Drop();
    return false;
  }
  return true;
}

ResumeWatch::~ResumeWatch() { Drop(); }

void ResumeWatch::Drop() {
  if (bus_ != nullptr) sd_bus_close_unref(bus_);
  bus_ = nullptr;
  owner_.clear();
}

void ResumeWatch::Lose() {
  Drop();
  retryAt_ = NowMs() + kRetryMs;
}

void ResumeWatch::RetryIfDue() {
  if (retryAt_ == UINT64_MAX || NowMs() < retryAt_) return;
  retryAt_ = UINT64_MAX;
  // Still no bus: the next try after the same pause.
  if (!Connect()) retryAt_ = NowMs() + kRetryMs;
}

void ResumeWatch::AddFds(std::vector<pollfd>& fds) {
  if (bus_ == nullptr) return;
  const int events = sd_bus_get_events(bus_);
  if (events < 0) {  // closed
    Lose();
    return;
  }
  fds.push_back({sd_bus_get_fd(bus_), static_cast<short>(events), 0});
}

void ResumeWatch::Took(std::span<const pollfd> polled) {
  for (const pollfd& entry : polled) {
    if (bus_ != nullptr && entry.fd == sd_bus_get_fd(bus_) && entry.revents != 0) Process();
  }
}

void ResumeWatch::Process() {
  // One message a call: until nothing is left of what was read.
  for (;;) {
    const int done = sd_bus_process(bus_, nullptr);
    if (done < 0) {
      Lose();
      return;
    }
    if (done == 0) return;
  }
}

int ResumeWatch::Handlers::OwnerReply(sd_bus_message* reply, void* self, sd_bus_error*) {
  auto& watch = *static_cast<ResumeWatch*>(self);
  const char* owner = nullptr;
  // An error is NameHasNoOwner, or no answer: the owner stays what the changes said.
  if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "s", &owner) < 0) return 0;
  watch.owner_ = owner;
  return 0;
}

int ResumeWatch::Handlers::OwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& watch = *static_cast<ResumeWatch*>(self);
  const char* sender = sd_bus_message_get_sender(signal);
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sender == nullptr || std::strcmp(sender, kBusDaemon) != 0 ||
      sd_bus_message_read(signal, "sss", &name, &before, &after) < 0 || std::strcmp(name, kLogind) != 0) {
    return 0;
  }
  watch.owner_ = after;
  return 0;
}

int ResumeWatch::Handlers::PrepareForSleep(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& watch = *static_cast<ResumeWatch*>(self);
  const char* sender = sd_bus_message_get_sender(signal);
  int start = 0;
  if (sender == nullptr || watch.owner_.empty() || watch.owner_ != sender ||
      sd_bus_message_read(signal, "b", &start) < 0) {
    return 0;
  }
  if (start == 0) ++watch.pending_;  // false: the sleep is over
  return 0;
}

}  // namespace irdesk::linux_backend
