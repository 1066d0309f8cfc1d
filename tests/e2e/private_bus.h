// A system bus of the test's own: a dbus-daemon listening in a folder of the test, open to every
// connection of this user. irdesk is pointed at it with DBUS_SYSTEM_BUS_ADDRESS, so that no test
// talks to the machine's own system bus.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/process.h"

namespace irdesk::e2e {

class PrivateBus {
 public:
  // The daemon's files go into folder; once made, the bus is listening.
  explicit PrivateBus(const std::string& folder) : socket_(folder + "/system_bus_socket") {
    const std::string config = folder + "/bus.conf";
    std::ofstream(config) << "<busconfig>\n"
                             "  <listen>unix:path="
                          << socket_
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow own=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    daemon_ = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config},
        std::map<std::string, std::string>{});
    EXPECT_TRUE(WaitUntil([&] { return Exists(socket_); }, 5000ms)) << daemon_->Stderr();
  }

  std::string address() const { return "unix:path=" + socket_; }

  // The daemon ends, as a system bus that is restarted or stopped does (once; again: nothing).
  void Stop() {
    if (daemon_->Wait(0ms).has_value()) return;
    kill(daemon_->pid(), SIGTERM);
    EXPECT_TRUE(daemon_->Wait(5000ms).has_value());
  }

  // The stand-in for logind (logind_stand_in.cpp) telling the process that runs program a sleep
  // and a resume, or with forged a resume from a connection that does not own logind's name; true
  // once that process has read it.
  bool TellResume(const std::string& program, bool forged = false) const {
    std::vector<std::string> argv = {LOGIND_STAND_IN_BINARY, program};
    if (forged) argv.push_back("--forged");
    Process standIn(argv, {{"DBUS_SYSTEM_BUS_ADDRESS", address()}});
    return Ended(standIn);
  }

  // The stand-in owning logind's name from now on; it tells program's process a sleep and a resume
  // once given SIGUSR1, and then ends (Ended).
  std::unique_ptr<Process> StartLogind(const std::string& program) const {
    auto standIn =
        std::make_unique<Process>(std::vector<std::string>{LOGIND_STAND_IN_BINARY, program, "--on-signal"},
                                  std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", address()}});
    EXPECT_EQ(standIn->ReadLine(), "owned") << standIn->Stderr();
    return standIn;
  }

  // True once the stand-in has ended with everything sent and read.
  static bool Ended(Process& standIn) {
    const std::optional<int> status = standIn.Wait(15000ms);
    EXPECT_EQ(status, 0) << standIn.Stderr();
    return status == 0;
  }

 private:
  std::string socket_;
  std::unique_ptr<Process> daemon_;
};

}  // namespace irdesk::e2e
