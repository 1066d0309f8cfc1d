// Whose program is at the far end of a connection to the remote-control server's TCP port, on real
// sockets: the kernel's socket diagnostics answer for the one socket (the user's own, one of the
// user nobody, an IPv6 socket with mapped addresses, one closed meanwhile), the TCP tables agree,
// and the answer does not come from the tables (with forged tables the owner is still found), while
// the tables answer where the diagnostics cannot be asked; and the bound on the look-ups that
// another user's connections cause in one pass.
#include "platform/linux/sockets.h"

#include <arpa/inet.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/handle_table.h"
#include "platform/linux/linux_local_sockets.h"

namespace irdesk {

void PrintTo(PeerUser user, std::ostream* out) {
  *out << (user == PeerUser::kSame ? "kSame" : user == PeerUser::kOther ? "kOther" : "kUnknown");
}

namespace linux_backend {
namespace {

constexpr uid_t kNobody = 65534;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

uint16_t PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A TCP connection to 127.0.0.1:port (over IPv6 with the mapped address when mapped), or -1.
int ConnectTo(uint16_t port, bool mapped = false) {
  if (!mapped) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The next connection of the listener within 5 s, or -1.
int AcceptWithin5s(int listener, sockaddr_in* theirs) {
  pollfd entry{listener, POLLIN, 0};
  if (poll(&entry, 1, 5000) <= 0) return -1;
  socklen_t length = sizeof *theirs;
  return accept4(listener, reinterpret_cast<sockaddr*>(theirs), &length, SOCK_CLOEXEC);
}

// A child that connects count times to port as the user nobody and holds the connections until
// the test ends it; Start returns once they are made (false when they could not be).
class ClientsOfNobody {
 public:
  bool Start(uint16_t port, int count) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(hold_) != 0) return false;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(hold_[1]);
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      for (int i = 0; i < count; ++i) {
        if (ConnectTo(port) < 0) _exit(2);
      }
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(3);
      while (read(hold_[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(hold_[0]);
    char byte = 0;
    const bool made = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    return made;
  }
  ~ClientsOfNobody() {
    if (child_ <= 0) return;
    close(hold_[1]);
    int status = 0;
    waitpid(child_, &status, 0);
  }

 private:
  pid_t child_ = -1;
  int hold_[2] = {-1, -1};
};

// A TCP listener on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  Listener() : fd_(ListenLoopback(0)) {}
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  uint16_t port() const { return PortOf(fd_); }

 private:
  int fd_;
};

TEST(LinuxSocketsTest, ThePeersOwnerIsTheUserOfItsSocketAndTheTablesAgree) {
  Listener listener;
  ASSERT_GE(listener.fd(), 0);
  {
    const int probe = ConnectTo(listener.port());
    sockaddr_in theirs{};
    const int served = AcceptWithin5s(listener.fd(), &theirs);
    ASSERT_GE(served, 0);
    const long answer = AskSocketDiagnostics(theirs, Loopback(listener.port()));
    close(served);
    close(probe);
    if (answer == kNoAnswer) GTEST_SKIP() << "this kernel has no socket diagnostics (the tables alone answer)";
  }

  struct Case {
    const char* what;
    bool asNobody;
    bool mapped;
    bool closedFirst;  // the peer has closed its socket before the look
  };
  const std::vector<Case> cases = {
      {"the user's own", false, false, false},
      {"an IPv6 socket with mapped addresses", false, true, false},
      {"the user nobody's", true, false, false},
      {"one closed meanwhile", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && geteuid() != 0) {
      std::printf("skipped: %s (needs root to connect as another user)\n", c.what);
      continue;
    }
    ClientsOfNobody nobody;
    int client = -1;
    if (c.asNobody) {
      ASSERT_TRUE(nobody.Start(listener.port(), 1));
    } else {
      client = ConnectTo(listener.port(), c.mapped);
      if (client < 0 && c.mapped) {
        std::printf("skipped: %s (no IPv6)\n", c.what);
        continue;
      }
      ASSERT_GE(client, 0);
    }
    sockaddr_in theirs{};
    const int served = AcceptWithin5s(listener.fd(), &theirs);
    ASSERT_GE(served, 0);
    sockaddr_in mine{};
    socklen_t length = sizeof mine;
    ASSERT_EQ(getsockname(served, reinterpret_cast<sockaddr*>(&mine), &length), 0);
    if (c.closedFirst) {
      close(client);
      client = -1;
      char byte;
      pollfd entry{served, POLLIN, 0};
      ASSERT_EQ(poll(&entry, 1, 5000), 1);
      ASSERT_EQ(recv(served, &byte, 1, 0), 0) << "the peer's end has come";
    }
    const long expected = c.closedFirst ? -1 : c.asNobody ? static_cast<long>(kNobody) : static_cast<long>(geteuid());
    OwnerSource source = OwnerSource::kTcpTables;
    EXPECT_EQ(PeerOwner(theirs, mine, &source), expected);
    EXPECT_EQ(source, OwnerSource::kSocketDiagnostics);
    EXPECT_EQ(AskSocketDiagnostics(theirs, mine), expected) << "the kernel's record of that one socket";
    EXPECT_EQ(SearchTcpTables(theirs, mine), expected) << "the tables, where the diagnostics cannot answer";
    close(served);
    if (client >= 0) close(client);
  }
}

TEST(LinuxSocketsTest, TheTablesAreSearchedByBothEndsAndARemnantHasNoOwner) {
  const std::string listing =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:2238 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0 100 0 0 10 "
      "0\n"
      "   1: 0100007F:A000 0100007F:2238 01 00000000:00000000 00:00000000 00000000  1000        0 4712 1 0 20 4 30 10 "
      "-1\n"
      "   2: 0100007F:2238 0100007F:A000 01 00000000:00000000 00:00000000 00000000  1001        0 4713 1 0 20 4 30 10 "
      "-1\n"
      "   3: 0100007F:A001 0100007F:2238 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";
  EXPECT_EQ(TcpSocketOwner(listing, "0100007F:A000", "0100007F:2238"), 1000);
  EXPECT_EQ(TcpSocketOwner(listing, "0100007F:2238", "0100007F:A000"), 1001) << "the other end is another socket";
  EXPECT_EQ(TcpSocketOwner(listing, "0100007F:A001", "0100007F:2238"), -1) << "a time-wait remnant: no program's";
  EXPECT_EQ(TcpSocketOwner(listing, "0100007F:A002", "0100007F:2238"), -1) << "not there";
  EXPECT_EQ(TcpSocketOwner(listing, "0100007F:2238", "00000000:0000"), 1000);
}

// In a child with a mount namespace of its own and /proc replaced by forged tables that name
// another user as the owner of the peer's socket: the program's look at its own connection still
// finds the user, and only the tables are misled. Exit codes tell what failed.
int LookWithForgedTables(int listener, uint16_t port) {
  const int client = ConnectTo(port);
  sockaddr_in theirs{};
  socklen_t length = sizeof theirs;
  pollfd entry{listener, POLLIN, 0};
  if (client < 0 || poll(&entry, 1, 5000) != 1) return 10;
  // The peer's entry as the kernel would write it, but the user 4242's.
  char forged[512];
  if (getsockname(client, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) return 11;
  std::snprintf(forged, sizeof forged,
                "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
                "   0: %08X:%04X %08X:%04X 01 00000000:00000000 00:00000000 00000000  4242        0 99999 1 0 20 4 "
                "30 10 -1\n",
                theirs.sin_addr.s_addr, ntohs(theirs.sin_port), htonl(INADDR_LOOPBACK), port);
  if (unshare(CLONE_NEWNS) != 0) return 20;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 21;
  if (mount("tmpfs", "/proc", "tmpfs", 0, nullptr) != 0) return 22;
  if (mkdir("/proc/net", 0755) != 0) return 23;
  std::ofstream("/proc/net/tcp") << forged;
  std::ofstream("/proc/net/tcp6") << "  sl  local_address remote_address\n";

  Socket socket;
  socket.fd = listener;
  socket.listener = true;
  PeerUser peer = PeerUser::kUnknown;
  const int served = AcceptPeer(socket, &peer);
  socket.fd = -1;  // the test's own
  if (served < 0) return 12;
  sockaddr_in mine{};
  length = sizeof mine;
  getsockname(served, reinterpret_cast<sockaddr*>(&mine), &length);
  if (SearchTcpTables(theirs, mine) != 4242) return 13;  // the forgery is what the tables say
  if (PeerOwner(theirs, mine) != static_cast<long>(geteuid())) return 14;
  return peer == PeerUser::kSame ? 0 : 15;
}

TEST(LinuxSocketsTest, TheOwnerIsNotTakenFromTheTcpTables) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
  Listener listener;
  ASSERT_GE(listener.fd(), 0);
  const pid_t child = fork();
  if (child == 0) _exit(LookWithForgedTables(listener.fd(), listener.port()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 20) GTEST_SKIP() << "no mount namespace of the test's own (" << WEXITSTATUS(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "13: the tables were not forged; 14: the owner came from the tables; 15: "
                                       "the user's own connection was taken for another user's";
}

// In a child whose netlink sockets the system refuses (a seccomp filter, as a sandbox may have):
// the owner comes from the tables, and the same. Exit codes tell what failed.
int LookWithoutDiagnostics(int listener, uint16_t port) {
#if defined(__x86_64__)
  constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return 20;
#endif
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    return 21;
  }
  if (socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG) >= 0) return 22;

  for (int round = 0; round < 2; ++round) {  // the second time, the diagnostics are not asked again
    const int client = ConnectTo(port);
    Socket socket;
    socket.fd = listener;
    socket.listener = true;
    pollfd entry{listener, POLLIN, 0};
    if (client < 0 || poll(&entry, 1, 5000) != 1) return 10;
    PeerUser peer = PeerUser::kUnknown;
    const int served = AcceptPeer(socket, &peer);
    socket.fd = -1;  // the test's own
    if (served < 0) return 11;
    if (peer != PeerUser::kSame) return 12;
    sockaddr_in theirs{}, mine{};
    socklen_t length = sizeof theirs;
    getsockname(client, reinterpret_cast<sockaddr*>(&theirs), &length);
    length = sizeof mine;
    getsockname(served, reinterpret_cast<sockaddr*>(&mine), &length);
    if (AskSocketDiagnostics(theirs, mine) != kNoAnswer) return 13;
    OwnerSource source = OwnerSource::kSocketDiagnostics;
    if (PeerOwner(theirs, mine, &source) != static_cast<long>(geteuid())) return 14;
    if (source != OwnerSource::kTcpTables) return 15;
    close(served);
    close(client);
  }
  return 0;
}

TEST(LinuxSocketsTest, WhereTheDiagnosticsCannotBeAskedTheTablesAnswer) {
  Listener listener;
  ASSERT_GE(listener.fd(), 0);
  const pid_t child = fork();
  if (child == 0) _exit(LookWithoutDiagnostics(listener.fd(), listener.port()));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) >= 20) GTEST_SKIP() << "no seccomp filter of the test's own (" << WEXITSTATUS(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "12: the user's own connection was refused; 14: the tables gave another owner; "
                                       "15: the answer did not come from the tables";
}

// The backend's sockets with a listener on an ephemeral port whose handler takes every waiting
// connection and notes whose it is.
class LinuxLocalSocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = sockets_.ListenOnLoopbackPort(0, [this](Handle socket, uint32_t events) {
      if ((events & kSocketAcceptable) == 0) return;
      PeerUser peer = PeerUser::kUnknown;
      while (Handle connection = sockets_.AcceptConnection(socket, &peer)) {
        peers_.push_back(peer);
        sockets_.CloseSocket(connection);
      }
    });
    ASSERT_NE(listener_, 0u);
    port_ = PortOf(handles_.Get<Socket>(listener_)->fd);
  }
  void TearDown() override { sockets_.CloseSocket(listener_); }

  EventLoop loop_;
  HandleTable handles_;
  LinuxLocalSockets sockets_{loop_, handles_};
  Handle listener_ = 0;
  uint16_t port_ = 0;
  std::vector<PeerUser> peers_;  // of every connection taken, in order
};

TEST_F(LinuxLocalSocketsTest, AnotherUsersConnectionsCostAFewLooksAPassAndTheRestAreRefusedWithoutOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const int mine = ConnectTo(port_);
  ASSERT_GE(mine, 0);
  loop_.Pump();
  EXPECT_EQ(peers_, std::vector<PeerUser>{PeerUser::kSame}) << "the user's own is served";
  close(mine);

  // Six of nobody's, then one of the user's own, all waiting for the same pass: once the pass has
  // found kRefusedLookupsPerPass of another user, the rest are refused without a look.
  peers_.clear();
  ClientsOfNobody nobody;
  constexpr int kOthers = LinuxLocalSockets::kRefusedLookupsPerPass + 2;
  ASSERT_TRUE(nobody.Start(port_, kOthers));
  const int late = ConnectTo(port_);
  ASSERT_GE(late, 0);
  loop_.Pump();
  EXPECT_EQ(peers_, std::vector<PeerUser>(kOthers + 1, PeerUser::kOther));
  close(late);

  // The next pass looks again.
  peers_.clear();
  const int again = ConnectTo(port_);
  ASSERT_GE(again, 0);
  loop_.Pump();
  EXPECT_EQ(peers_, std::vector<PeerUser>{PeerUser::kSame});
  close(again);
}

}  // namespace
}  // namespace linux_backend
}  // namespace irdesk
