// Plays the steps of a parsed script over a transport.
#pragma once

#include <vector>

#include "tools/irsim/script.h"
#include "tools/irsim/transport.h"

namespace irdesk::irsim {

// Exit codes of irsim.
constexpr int kExitDone = 0;
constexpr int kExitCannotServe = 1;  // the receiver could not be created (again)
constexpr int kExitBadInput = 2;     // bad arguments or script; nothing was served
constexpr int kExitTimeout = 3;      // the program did not open the receiver in time

// How long the end of the script and each unplug wait for the program to read what was sent.
constexpr uint32_t kDrainCapMs = 2000;
// After the last report has been read: time for output reports still on their way.
constexpr uint32_t kFinalServeMs = 100;

// Waits for the program's read connection, then runs `steps` in order on an opened transport.
// Every wait for the program to open the receiver (at the start, after a plug, and when a report
// finds no read connection) gives up after `openTimeoutMs` (-1: never). Unplug and the end of the
// script first let the program read what was sent (at most kDrainCapMs). Returns kExitDone, or
// kExitTimeout / kExitCannotServe (with a message on stderr).
int Play(const std::vector<Step>& steps, Transport& transport, int openTimeoutMs);

}  // namespace irdesk::irsim
