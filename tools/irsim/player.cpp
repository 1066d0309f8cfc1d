/*
 * Runs the steps strictly in order on one transport, each blocking until it is done, so a step
 * starts from the connection the previous one left; the first failure ends the run.
 */
#include "tools/irsim/player.h"

#include <cstdio>
#include <string>

namespace irdesk::irsim {
namespace {

bool AwaitReader(Transport& transport, int openTimeoutMs, int line) {
  if (transport.WaitForReader(openTimeoutMs)) return true;
  if (line == 0) {
    std::fprintf(stderr, "irsim: the program did not open the receiver in time\n");
  } else {
    std::fprintf(stderr, "irsim: line %d: the program did not open the receiver in time\n", line);
  }
  return false;
}

}  // namespace

int Play(const std::vector<Step>& steps, Transport& transport, int openTimeoutMs) {
  if (!AwaitReader(transport, openTimeoutMs, 0)) return kExitTimeout;
  for (const Step& step : steps) {
    switch (step.kind) {
      case StepKind::kSend:
        // A receiver restarted by the program closes its read connection and opens a new one;
        // the report goes to whichever reader comes next.
        while (!transport.Send(step.report)) {
          // Each pass gets the full timeout again, so readers that come and go can hold one report
          // longer than openTimeoutMs.
          if (!AwaitReader(transport, openTimeoutMs, step.line)) return kExitTimeout;
        }
        break;
      case StepKind::kWait: transport.Serve(step.waitMs); break;
      case StepKind::kUnplug:
        transport.Drain(kDrainCapMs);
        transport.Unplug();
        break;
      case StepKind::kPlug: {
        std::string error;
        if (!transport.Plug(error)) {
          std::fprintf(stderr, "irsim: line %d: %s\n", step.line, error.c_str());
          return kExitCannotServe;
        }
        // A wait step after a plug therefore counts from the program's reopening, not from the
        // plug.
        if (!AwaitReader(transport, openTimeoutMs, step.line)) return kExitTimeout;
        break;
      }
    }
  }
  // Reports still unread at the cap do not change the exit code.
  transport.Drain(kDrainCapMs);
  transport.Serve(kFinalServeMs);
  return kExitDone;
}

}  // namespace irdesk::irsim
