// A timer that runs a function once, some time after it is started: a thread timer of the
// platform (SetTimer without a window), killed when it fires, when it is started again, stopped, or
// when the object goes. Its function runs from the message processing.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os.h"

namespace irdesk {

class OneShotTimer {
 public:
  OneShotTimer() = default;
  ~OneShotTimer() { Stop(); }
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;

  // Runs due once, milliseconds from now; a timer still running is started anew. When the
  // platform gives no timer, due never runs and Running() is false.
  void Start(uint32_t milliseconds, std::function<void()> due);
  // The function does not run (unless it is running already).
  void Stop();
  bool Running() const { return id_ != 0; }

 private:
  static LResult IRDESK_CALLBACK Fire(Handle window, uint32_t message, WParam id, LParam time);

  uintptr_t id_ = 0;
  std::function<void()> due_;
};

}  // namespace irdesk
