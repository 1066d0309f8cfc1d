// A system bus of the test's own: a dbus-daemon listening in a folder of the test, open to every
// connection of this user. irdesk is pointed at it with DBUS_SYSTEM_BUS_ADDRESS, so that no test
// talks to the machine's own system bus.
#pragma once

#include <gtest/gtest.h>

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

  // The stand-in for logind (logind_stand_in.cpp) telling pid a sleep and a resume, or with forged
  // a resume from a connection that does not own logind's name; true once pid has read it.
  bool TellResume(pid_t pid, bool forged = false) const {
    std::vector<std::string> argv = {LOGIND_STAND_IN_BINARY, std::to_string(pid)};
    if (forged) argv.push_back("--forged");
    Process standIn(argv, {{"DBUS_SYSTEM_BUS_ADDRESS", address()}});
    const std::optional<int> status = standIn.Wait(15000ms);
    EXPECT_EQ(status, 0) << standIn.Stderr();
    return status == 0;
  }

 private:
  std::string socket_;
  std::unique_ptr<Process> daemon_;
};

}  // namespace irdesk::e2e
