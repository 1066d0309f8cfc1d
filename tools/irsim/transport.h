// The operating-system side of irsim: one simulated receiver that the program opens through the
// link of platform/common/irsim_protocol.h. One implementation per system (transport_linux.cpp,
// transport_win32.cpp), picked by CMake.
//
// Everything runs on one thread. "Serving" means accepting the program's connections, taking their
// role bytes and handing every output report to the handler given at creation; every call below
// serves while it waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/irsim/reports.h"

namespace irdesk::irsim {

// Called with the bytes of each packet received after a connection's role byte.
using OutputHandler = std::function<void(const uint8_t* bytes, size_t size)>;

class Transport {
 public:
  virtual ~Transport() = default;

  // Creates the receiver called `name`, which must be one that ValidReceiverName accepts (the
  // command line is checked before), for this user only and starts serving it. With
  // `upperCaseIds`, the program is asked to name the interface of every arrival
  // \\?\HID#VID_10C4&PID_8253#... (irsim_protocol.h); otherwise \\?\HID#Vid_10c4&Pid_8253#....
  // False, with the reason in `error`, when it cannot (a folder that another user could reach, a
  // receiver of that name already served, a failed system call).
  virtual bool Open(const std::string& name, bool upperCaseIds, std::string& error) = 0;

  // Serves until a read connection is open, or `timeoutMs` has passed (-1: no limit).
  // True when one is open.
  virtual bool WaitForReader(int timeoutMs) = 0;

  // Sends one input report to the newest read connection, serving while it waits for room.
  // False when there is no read connection or it closed before taking the report.
  virtual bool Send(const Report& report) = 0;

  // Serves for `ms` milliseconds.
  virtual void Serve(uint32_t ms) = 0;

  // Serves until the program has read every input report sent so far, at most `capMs`
  // milliseconds (a program that stopped reading does not hold irsim up forever).
  virtual void Drain(uint32_t capMs) = 0;

  // The receiver disappears: every connection is closed and the receiver can no longer be opened.
  virtual void Unplug() = 0;

  // The receiver appears again and the program is told of the arrival. False, with the reason in
  // `error`, when the receiver cannot be created again.
  virtual bool Plug(std::string& error) = 0;
};

// The transport of this system. `onOutput` is called for every output report received.
std::unique_ptr<Transport> CreateTransport(OutputHandler onOutput);

}  // namespace irdesk::irsim
