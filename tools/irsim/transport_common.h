// What irsim's two transports (transport_linux.cpp, transport_win32.cpp) have in common: a
// connection's role and its first packet, and the time left before a deadline. The waits
// themselves stay in each transport.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tools/irsim/transport.h"

namespace irdesk::irsim {

enum class Role { kUnknown, kRead, kWrite };

// Hands one packet of a connection whose role is `role`: the first packet must be the role byte,
// every later one is an output report for `onOutput`. False when the first packet was something
// else; the caller then closes the connection.
inline bool TakePacket(Role& role, const uint8_t* packet, size_t size, const OutputHandler& onOutput) {
  if (role != Role::kUnknown) {
    onOutput(packet, size);
  } else if (size == 1 && (packet[0] == kRoleRead || packet[0] == kRoleWrite)) {
    role = packet[0] == kRoleRead ? Role::kRead : Role::kWrite;
  } else {
    std::fprintf(stderr, "irsim: closed a connection whose first packet was not a role byte\n");
    return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0, in the system's type for waits. Rounded up: the
// waits count whole milliseconds, and a wait must not end early.
template <typename Ms>
Ms MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<Ms>(left);
}

}  // namespace irdesk::irsim
