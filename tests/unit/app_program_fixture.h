// Runs the program's main window on the sim: fresh program-wide state, a window, and Form_Load
// with the window input the test scripts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program_state.h"
#include "actions/button_actions.h"
#include "app/frm_main.h"
#include "app/window_hook.h"
#include "platform/sim/sim_os.h"
#include "recognition/recognition_state.h"
#include "tools/irsim/reports.h"

namespace irdesk::test_support {

inline const std::string kSettingsFile = "C:\\irdesk\\Settings.ini";
// The HID interface path of the receiver as Windows gives it.
inline const std::string kReceiverPath =
    "\\\\?\\HID#Vid_10c4&Pid_8253#7&2a4c1d3b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

class ProgramOnSim {
 public:
  ProgramOnSim() {
    ResetProgramState();
    form = std::make_unique<FrmMain>();
  }
  ~ProgramOnSim() { form.reset(); }  // before the sim goes
  ProgramOnSim(const ProgramOnSim&) = delete;
  ProgramOnSim& operator=(const ProgramOnSim&) = delete;

  // Creates the window and runs Form_Load. Whenever the program would wait with nothing left to
  // happen, the next of whenIdle runs as window input; after the last one the user closes the
  // window.
  void Run(std::vector<std::function<void()>> whenIdle = {}) {
    idleSteps_ = std::move(whenIdle);
    nextIdle_ = 0;
    ArmIdle();
    form->CreateMainWindow();
    form->Form_Load();
  }

  // "name(args)" of every recorded call whose name is in names, in order.
  std::vector<std::string> CallsOf(const std::set<std::string>& names, size_t from = 0) const {
    std::vector<std::string> out;
    for (size_t i = from; i < sim.calls.size(); ++i) {
      if (names.count(sim.calls[i].name) != 0) out.push_back(sim.calls[i].name + "(" + sim.calls[i].args + ")");
    }
    return out;
  }

  // The receiver, listed and present, with nothing to send yet.
  void AddReceiver() { sim.kernel.AddInterface({kReceiverPath}); }
  // The 23 reports of a press of bits, sent by the receiver (to its pending read, then queued).
  void Press(const std::string& bits) {
    for (const sim::Report& report : irsim::PressReports(bits)) sim.kernel.DeliverReport(kReceiverPath, report);
  }
  // The id of the live timer of that period, or 0.
  uintptr_t TimerOf(uint32_t milliseconds) const {
    for (const sim::Timer& timer : sim.hooks.timers) {
      if (timer.milliseconds == milliseconds) return timer.id;
    }
    return 0;
  }

  sim::SimOs sim;
  ScopedOs use{sim};
  std::unique_ptr<FrmMain> form;

 private:
  void ArmIdle() {
    sim.stallInput = [this] {
      if (nextIdle_ < idleSteps_.size()) {
        const size_t step = nextIdle_++;
        ArmIdle();
        idleSteps_[step]();
      } else {
        sim.window.UserClose();
      }
    };
  }

  std::vector<std::function<void()>> idleSteps_;
  size_t nextIdle_ = 0;
};

}  // namespace irdesk::test_support
