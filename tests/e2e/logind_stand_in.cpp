// A stand-in for logind on a test's private system bus (DBUS_SYSTEM_BUS_ADDRESS): tells the
// process PID a sleep and a resume, and ends once PID has taken them in.
//
//   logind_stand_in PID           owns org.freedesktop.login1, sends PrepareForSleep(true), then
//                                 PrepareForSleep(false) to everyone
//   logind_stand_in PID --forged  owns nothing, sends PrepareForSleep(false) to everyone and to
//                                 PID's connection alone
//
// It waits for PID's connection to the bus and pings it before and after the signals: the daemon
// and the peer keep each connection's messages in order, so PID has read whatever came before a
// ping's answer (its subscriptions went out before it could answer the first ping). Exit code 0
// when everything was sent, 1 otherwise, with the reason on standard error.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kDaemon[] = "org.freedesktop.DBus";
constexpr char kDaemonPath[] = "/org/freedesktop/DBus";
constexpr uint64_t kTimeoutUs = 10'000'000;

int Fail(const char* what, int error) {
  std::fprintf(stderr, "logind_stand_in: %s: %s\n", what, std::strerror(-error));
  return 1;
}

// The unique name of a connection of pid, or "" when it has none.
std::string ConnectionOf(sd_bus* bus, pid_t pid) {
  sd_bus_message* reply = nullptr;
  std::string found;
  if (sd_bus_call_method(bus, kDaemon, kDaemonPath, kDaemon, "ListNames", nullptr, &reply, "") < 0) return found;
  char** names = nullptr;
  if (sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
    for (char** name = names; *name != nullptr; ++name) {
      uint32_t owner = 0;
      sd_bus_message* answer = nullptr;
      if (found.empty() && (*name)[0] == ':' &&
          sd_bus_call_method(bus, kDaemon, kDaemonPath, kDaemon, "GetConnectionUnixProcessID", nullptr, &answer, "s",
                             *name) >= 0 &&
          sd_bus_message_read(answer, "u", &owner) >= 0 && owner == static_cast<uint32_t>(pid)) {
        found = *name;
      }
      sd_bus_message_unref(answer);
      free(*name);
    }
    free(names);
  }
  sd_bus_message_unref(reply);
  return found;
}

int Ping(sd_bus* bus, const std::string& peer) {
  sd_bus_message* msg = nullptr;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_message_new_method_call(bus, &msg, peer.c_str(), "/", "org.freedesktop.DBus.Peer", "Ping");
  if (r >= 0) r = sd_bus_call(bus, msg, kTimeoutUs, nullptr, &reply);
  sd_bus_message_unref(msg);
  sd_bus_message_unref(reply);
  return r;
}

int SendSleep(sd_bus* bus, bool start, const char* destination) {
  sd_bus_message* signal = nullptr;
  int r = sd_bus_message_new_signal(bus, &signal, kPath, kManager, "PrepareForSleep");
  if (r >= 0 && destination != nullptr) r = sd_bus_message_set_destination(signal, destination);
  if (r >= 0) r = sd_bus_message_append(signal, "b", start ? 1 : 0);
  if (r >= 0) r = sd_bus_send(bus, signal, nullptr);
  sd_bus_message_unref(signal);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--forged") != 0) || argc > 3) {
    std::fputs("usage: logind_stand_in PID [--forged]\n", stderr);
    return 2;
  }
  const pid_t pid = static_cast<pid_t>(std::atol(argv[1]));
  const bool forged = argc == 3;
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return Fail("connect", r);
  if (!forged && (r = sd_bus_request_name(bus, kLogind, 0)) < 0) return Fail("own the name", r);

  // Every new connection is announced; the ones already there are listed.
  r = sd_bus_add_match(
      bus, nullptr, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
      [](sd_bus_message*, void*, sd_bus_error*) { return 0; }, nullptr);
  if (r < 0) return Fail("subscribe", r);
  std::string peer;
  for (;;) {
    peer = ConnectionOf(bus, pid);
    if (!peer.empty()) break;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0 || (r = sd_bus_wait(bus, kTimeoutUs)) <= 0) return Fail("wait for the peer", r == 0 ? -ETIMEDOUT : r);
  }
  if ((r = Ping(bus, peer)) < 0) return Fail("ping", r);
  if (forged) {
    if ((r = SendSleep(bus, false, nullptr)) < 0 || (r = SendSleep(bus, false, peer.c_str())) < 0) {
      return Fail("send", r);
    }
  } else if ((r = SendSleep(bus, true, nullptr)) < 0 || (r = SendSleep(bus, false, nullptr)) < 0) {
    return Fail("send", r);
  }
  if ((r = Ping(bus, peer)) < 0) return Fail("ping again", r);
  sd_bus_flush_close_unref(bus);
  return 0;
}
