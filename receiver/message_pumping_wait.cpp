#include "receiver/message_pumping_wait.h"

namespace irdesk {

int32_t WaitWithMessages(int32_t interval, const Handle* handles, int32_t count) {
  const bool limited = interval != -1;
  uint32_t deadline = 0;
  if (limited) deadline = Os().kernel.GetTickCount() + static_cast<uint32_t>(interval);  // wraps modulo 2^32
  for (;;) {
    uint32_t waitTime = kInfinite;
    if (limited) {
      // The difference of two wrapping tick counts, read as signed, stays right across the wrap.
      const int32_t remaining = static_cast<int32_t>(deadline - Os().kernel.GetTickCount());
      if (remaining < 0 || remaining > interval) return kWaitTimeout;
      waitTime = static_cast<uint32_t>(remaining);
    }
    const int32_t result = Os().kernel.MsgWaitForMultipleObjects(static_cast<uint32_t>(count), handles, false, waitTime,
                                                                 kReadWaitWakeMask);
    Os().kernel.ProcessMessages();
    if (result != count) return result;
  }
}

}  // namespace irdesk
