// The resumes from sleep, as logind tells them: its signal PrepareForSleep(false) on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS, else the usual socket), read through sd-bus on the bus connection's one
// descriptor in the event loop. A resume is counted only when the signal comes from the connection
// that owns org.freedesktop.login1 at that moment: the bus daemon stamps every message's sender,
// and any local process may send a signal of that interface and path, to everyone or to irdesk
// alone.
//
// The connection is made without waiting for the bus: its handshake and the subscriptions run in
// the loop like any other input. Without a bus at the start (none listens) no resume is told, and
// nothing is said: many systems run without logind, and a receiver that the kernel announces again
// after a resume still comes back as an arrival. A bus that goes away later (its daemon restarts)
// is connected to again: a try every kRetryMs while it is gone, and no timer while connected.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/event_loop.h"

struct sd_bus;

namespace irdesk::linux_backend {

class ResumeWatch {
 public:
  // Connects and registers the connection's descriptor with the loop: a resume wakes a wait for
  // sent messages (QS_SENDMESSAGE, as Windows sends WM_POWERBROADCAST) and stays until Take.
  explicit ResumeWatch(EventLoop& loop);
  ~ResumeWatch();
  ResumeWatch(const ResumeWatch&) = delete;
  ResumeWatch& operator=(const ResumeWatch&) = delete;

  static constexpr uint64_t kRetryMs = 2000;

  // Resumes not yet taken.
  int Pending() const { return pending_; }
  void Take() { --pending_; }

 private:
  void AddFds(std::vector<pollfd>& fds);
  void Took(std::span<const pollfd> polled);
  // Opens the connection and asks for the signals; false when there is no bus to open.
  bool Connect();
  // Processes what has come; a connection that fails is lost.
  void Process();
  void Drop();
  // The connection failed after it was made: dropped, and made again once the retry is due.
  void Lose();
  void RetryIfDue();

  // sd-bus's handlers, in the source file.
  struct Handlers;
  friend struct Handlers;

  sd_bus* bus_ = nullptr;
  std::string owner_;  // the unique name owning org.freedesktop.login1, empty for none
  int pending_ = 0;
  uint64_t retryAt_ = UINT64_MAX;  // NowMs of the next try to connect again; UINT64_MAX: none
};

}  // namespace irdesk::linux_backend
