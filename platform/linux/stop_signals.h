// The stops asked from outside: SIGTERM (a service manager's stop, kill) and SIGINT (Ctrl+C in a
// terminal). Both are blocked and read from a signalfd in the event loop, so that a stop becomes
// the program's own close on its one thread instead of ending the process wherever it stands. A
// signal the program was started with ignored (a shell's background job ignores SIGINT) stays
// ignored.
#pragma once

#include <signal.h>

#include <span>
#include <vector>

#include "platform/linux/event_loop.h"

namespace irdesk::linux_backend {

class StopSignals {
 public:
  // Blocks the signals and registers their descriptor with the loop: a stop wakes a wait for
  // posted input (QS_POSTMESSAGE) and stays pending until Take.
  explicit StopSignals(EventLoop& loop);
  // Takes in what is still queued and gives the process its signal mask back, so that programs
  // started afterwards, and a process that goes on without the loop, see the signals again.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The name of the first stop signal not yet taken ("SIGTERM", "SIGINT"), or nullptr.
  const char* Pending() const { return pending_; }
  void Take() { pending_ = nullptr; }

 private:
  void AddFds(std::vector<pollfd>& fds) const;
  void Took(std::span<const pollfd> polled);
  // Reads every queued signal; the first becomes pending.
  void ReadQueued();

  int fd_ = -1;
  sigset_t previousMask_;
  const char* pending_ = nullptr;
};

}  // namespace irdesk::linux_backend
