// backend: native
// What a connection to the remote-control server's TCP port costs the program on Linux while the
// machine holds many sockets: the CPU time of the main thread for each connection of another user
// taken from the listener, told whose it is (AcceptPeer) and closed, as the server refuses it; and,
// for comparison, one read and search of the kernel's table /proc/net/tcp for the same peer (what
// finding the owner costs where the socket-diagnostics interface cannot answer).
//
// A child of the harness holds the idle sockets (loopback connections of its own, both ends), a
// second one is the other user: it connects, waits until the harness has closed the connection,
// and connects again. As root both children run as the user nobody, so that every connection is
// refused (the harness resets each connection as it closes it, so that no time-wait remnants of
// its own grow the table); run as anyone else they are the harness's own user and the connections are served
// (the figures then are those of a served connection). A harness that prints its figures:
//
//   bench_tcp_peer_owner [--sockets N] [--connections N]
//
// --sockets: idle sockets on the machine (default 10000, as 5000 connections); --connections: how
// many connections are measured (default 2000). Not part of ctest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/profile_file.h"
#include "platform/linux/sockets.h"

namespace irdesk::linux_backend {
namespace {

constexpr uid_t kNobody = 65534;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double WallSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Becomes nobody when the harness runs as root.
void BecomeTheOtherUser() {
  if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(3);
}

// A child that holds count idle sockets until its pipe closes; writes one byte once they are open.
pid_t HoldIdleSockets(int count, int* ready) {
  int pipes[2];
  if (pipe(pipes) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    rlimit limit{static_cast<rlim_t>(count) + 64, static_cast<rlim_t>(count) + 64};
    setrlimit(RLIMIT_NOFILE, &limit);
    BecomeTheOtherUser();
    int listener = ListenLoopback(0);
    if (listener < 0) _exit(2);
    const uint16_t port = PortOf(listener);
    std::vector<int> held;
    for (int i = 0; i + 1 < count; i += 2) {
      int client = ConnectTo(port);
      int served = -1;
      for (int attempt = 0; client >= 0 && served < 0 && attempt < 1000; ++attempt) {
        served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (served < 0) usleep(100);
      }
      if (client < 0 || served < 0) break;
      held.push_back(client);
      held.push_back(served);
    }
    std::fprintf(stderr, "holding %zu idle sockets\n", held.size());
    char byte = 1;
    if (write(pipes[1], &byte, 1) != 1) _exit(2);
    pause();  // until killed
    _exit(0);
  }
  close(pipes[1]);
  *ready = pipes[0];
  return child;
}

// A child that connects count times, each time waiting until the far end has closed.
pid_t ConnectAgainAndAgain(uint16_t port, int count) {
  pid_t child = fork();
  if (child == 0) {
    BecomeTheOtherUser();
    for (int i = 0; i < count; ++i) {
      int fd = ConnectTo(port);
      if (fd < 0) _exit(2);
      char byte;
      while (recv(fd, &byte, 1, 0) > 0) {
      }
      close(fd);
    }
    _exit(0);
  }
  return child;
}

int Main(int argc, char** argv) {
  int sockets = 10000;
  int connections = 2000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sockets") == 0) sockets = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--connections") == 0) connections = std::atoi(argv[i + 1]);
  }
  int ready = -1;
  const pid_t holder = HoldIdleSockets(sockets, &ready);
  char byte = 0;
  if (holder < 0 || read(ready, &byte, 1) != 1) {
    std::fprintf(stderr, "the idle sockets could not be opened\n");
    return 1;
  }

  std::optional<std::string> table = ReadWholeFile("/proc/net/tcp");
  const long entries = table ? static_cast<long>(std::count(table->begin(), table->end(), '\n')) - 1 : -1;

  Socket listener;
  listener.fd = ListenLoopback(0);
  listener.listener = true;
  if (listener.fd < 0) return 1;
  const uint16_t port = PortOf(listener.fd);
  const pid_t other = ConnectAgainAndAgain(port, connections);

  int same = 0, refused = 0;
  double cpu = 0, wall = 0, worst = 0;
  double scanCpu = 0;
  int scans = 0;
  for (int taken = 0; taken < connections;) {
    pollfd entry{listener.fd, POLLIN, 0};
    if (poll(&entry, 1, 5000) <= 0) break;
    const double cpuStart = ThreadCpuSeconds();
    const double wallStart = WallSeconds();
    PeerUser peer = PeerUser::kUnknown;
    const int fd = AcceptPeer(listener, &peer);
    if (fd < 0) continue;
    // The table as the search before the socket-diagnostics interface read it, for this peer.
    sockaddr_in theirs{}, mine{};
    socklen_t theirsLength = sizeof theirs, mineLength = sizeof mine;
    getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &theirsLength);
    getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength);
    // Reset rather than closed, so that no time-wait remnant of the harness's own grows the table.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    const double spent = ThreadCpuSeconds() - cpuStart;
    cpu += spent;
    wall += WallSeconds() - wallStart;
    worst = std::max(worst, spent);
    (peer == PeerUser::kSame ? same : refused) += 1;
    ++taken;
    if (taken % 10 == 0) {
      // Every tenth: the cost of one search of the table for a peer (kept apart from the above).
      const double scanStart = ThreadCpuSeconds();
      char local[64], remote[64];
      std::snprintf(local, sizeof local, "%08X:%04X", theirs.sin_addr.s_addr, ntohs(theirs.sin_port));
      std::snprintf(remote, sizeof remote, "%08X:%04X", mine.sin_addr.s_addr, ntohs(mine.sin_port));
      std::optional<std::string> table = ReadWholeFile("/proc/net/tcp");
      if (table) TcpSocketOwner(*table, local, remote);
      scanCpu += ThreadCpuSeconds() - scanStart;
      ++scans;
    }
  }
  int status = 0, held = 0;
  waitpid(other, &status, 0);
  kill(holder, SIGKILL);
  waitpid(holder, &held, 0);

  const int taken = same + refused;
  if (taken == 0) {
    std::fprintf(stderr, "no connection came\n");
    return 1;
  }
  std::printf("idle sockets of the harness: %d (/proc/net/tcp: %ld entries); connections: %d (%d refused, %d served)\n",
              sockets, entries, taken, refused, same);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("(the connecting child failed)\n");
  std::printf("per connection (accept, whose, close): CPU %.1f us on average, %.1f us at most; wall %.1f us\n",
              cpu / taken * 1e6, worst * 1e6, wall / taken * 1e6);
  if (scans > 0) std::printf("one read and search of /proc/net/tcp: CPU %.1f us\n", scanCpu / scans * 1e6);
  return 0;
}

}  // namespace
}  // namespace irdesk::linux_backend

int main(int argc, char** argv) { return irdesk::linux_backend::Main(argc, argv); }
