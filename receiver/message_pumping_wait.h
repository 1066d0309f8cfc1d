// The message-pumping wait: a wait for handles that keeps the window working by processing window messages
// whenever input arrives for the thread.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

// Waits until one of the count handles at handles is signalled, the wait fails, or interval
// milliseconds have passed since the call; -1 means no time limit (no tick count is read then).
// Every pass waits with MsgWaitForMultipleObjects (wake mask 0xFF) and then processes all pending
// window messages, whatever the wait gave; input (result count) starts another pass.
// Returns the last result of MsgWaitForMultipleObjects (the index of the signalled handle, or
// kWaitFailed), or kWaitTimeout when the time limit has passed (then without another wait and
// without processing messages). A negative interval other than -1 counts as already passed.
//
// The handles are read from handles at every pass, not once: a handler that closes a handle while
// the wait runs and sets the stored value to 0 makes the next pass fail at once, without the
// closed value (which may belong to another object by then) ever being waited on again.
int32_t WaitWithMessages(int32_t interval, const Handle* handles, int32_t count);

}  // namespace irdesk
