// A stand-in for logind on a test's private system bus (DBUS_SYSTEM_BUS_ADDRESS): tells the
// process that runs PROGRAM (an absolute path) a sleep and a resume, and ends once that process
// has taken them in.
//
//   logind_stand_in PROGRAM              owns org.freedesktop.login1, sends PrepareForSleep(true),
//                                        then PrepareForSleep(false) to everyone
//   logind_stand_in PROGRAM --on-signal  the same, but once it owns the name it prints "owned" and
//                                        waits for SIGUSR1 before it goes on
//   logind_stand_in PROGRAM --forged     owns nothing, sends PrepareForSleep(false) to everyone and
//                                        to PROGRAM's connection alone
//
// It waits for PROGRAM's connection to the bus and pings it before and after the signals: the
// daemon and the peer keep each connection's messages in order, so the peer has read whatever came
// before a ping's answer (its subscriptions went out before it could answer the first ping). Exit
// code 0 when everything was sent, 1 otherwise, with the reason on standard error.
#include <systemd/sd-bus.h>

#include <signal.h>
#include <unistd.h>

#include <climits>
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

bool Runs(uint32_t pid, const std::string& program) {
  char path[PATH_MAX];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t size = readlink(link.c_str(), path, sizeof path);
  return size > 0 && std::string(path, static_cast<size_t>(size)) == program;
}

// The unique name of a connection of a process that runs program, or "" when there is none.
std::string ConnectionOf(sd_bus* bus, const std::string& program) {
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
          sd_bus_message_read(answer, "u", &owner) >= 0 && Runs(owner, program)) {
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
  const std::string option = argc == 3 ? argv[2] : "";
  if (argc < 2 || argc > 3 || (argc == 3 && option != "--forged" && option != "--on-signal")) {
    std::fputs("usage: logind_stand_in PROGRAM [--forged | --on-signal]\n", stderr);
    return 2;
  }
  const std::string program = argv[1];
  const bool forged = option == "--forged";
  sigset_t go;
  sigemptyset(&go);
  sigaddset(&go, SIGUSR1);
  if (option == "--on-signal") sigprocmask(SIG_BLOCK, &go, nullptr);  // before anyone can send it
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) return Fail("connect", r);
  if (!forged && (r = sd_bus_request_name(bus, kLogind, 0)) < 0) return Fail("own the name", r);
  if (option == "--on-signal") {
    std::puts("owned");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&go, &signal);
  }

  // Every new connection is announced; the ones already there are listed.
  r = sd_bus_add_match(
      bus, nullptr, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'",
      [](sd_bus_message*, void*, sd_bus_error*) { return 0; }, nullptr);
  if (r < 0) return Fail("subscribe", r);
  std::string peer;
  for (;;) {
    peer = ConnectionOf(bus, program);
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
