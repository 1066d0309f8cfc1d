// Stopping irdesk from outside as a service manager (SIGTERM) or a terminal's Ctrl+C (SIGINT) does:
// irdesk closes as its window's close does, says so as the last line of its log and ends with 0.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "tests/e2e/process.h"

namespace irdesk::e2e {

// The log's line for a stop asked by the signal named signalName ("SIGTERM").
inline std::string StopLine(const std::string& signalName) {
  return "Stop requested (" + signalName + "): irdesk closes.\n";
}

// Sends SIGTERM and gives the rest of irdesk's standard output without the stop's line; the test
// fails unless irdesk ended with 0 and that line was the last.
inline std::string StopIrdesk(Process& irdesk) {
  kill(irdesk.pid(), SIGTERM);
  EXPECT_EQ(irdesk.Wait(), 0) << irdesk.Stderr();
  std::string log = irdesk.RestOfStdout();
  const std::string line = StopLine("SIGTERM");
  if (log.size() >= line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0) {
    log.resize(log.size() - line.size());
  } else {
    ADD_FAILURE() << "the log does not end with the stop: " << log;
  }
  return log;
}

}  // namespace irdesk::e2e
