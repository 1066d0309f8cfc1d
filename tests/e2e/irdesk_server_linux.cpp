// The real irdesk on Linux serving the remote-control protocol, headless, with irsim as its
// receiver, to the infrared daemon's own clients from Debian's lirc package (irw, irexec, irsend)
// and to clients of the test's own for what those cannot show: the 65th client and one that never
// reads. Everything runs against sockets in the test's folder and on 127.0.0.1; the daemon itself
// is never started.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/process.h"
#include "tests/e2e/stop_irdesk.h"
#include "tests/support/file_bytes.h"

namespace irdesk::e2e {
namespace {

using test_support::FileBytes;

// The tests start irdesk with a [Server] section and no receiver, connect clients, and only then
// start irsim, so that no client misses the first press. Button lines carry the code as a 16-digit
// hexadecimal number, the repeat count, the name and the remote, "irdesk". The codes here have 27,
// 25 and 26 digits but only their value shows: kMute reads as 2ed637, kUp as bb58de and kLeft as
// 5dac6e. The lirc clients check that real programs understand this, and plain sockets check
// limits, refusals and memory. Tests that need an lirc client or root skip themselves without it.
constexpr char kUp[] = "000101110110101100011011110";
constexpr char kMute[] = "0001011101101011000110111";
constexpr char kLeft[] = "00010111011010110001101110";

bool HaveProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Connects to the local socket at path. The caller owns the descriptor returned; -1 means no
// connection, with nothing left open.
int ConnectLocal(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds; the zeroed address supplies the closing
  // NUL.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// The same for a TCP port on the loopback address.
int ConnectTcp(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// What fd brings until `until` holds or the time is up; *ended tells whether it reached its end.
std::string Receive(int fd, std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& until,
                    bool* ended = nullptr) {
  std::string got;
  Clock::time_point deadline = Clock::now() + limit;
  if (ended != nullptr) *ended = false;
  // The condition is tested before each wait, so bytes already received are enough to return. A
  // condition that is always false makes this read to the end of the connection or to the
  // deadline.
  while (!until(got)) {
    // Worked out anew on each round, so a peer that sends little by little cannot stretch the
    // limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd entry{fd, POLLIN, 0};
    // The test for time left comes first because poll takes a negative timeout as "wait forever".
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // 0 is an orderly close and -1 an error such as a reset; both count as the end. Running out of
    // time leaves *ended false.
    if (n <= 0) {
      if (ended != nullptr) *ended = true;
      break;
    }
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

size_t CountLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The connections to the TCP port on 127.0.0.1 that the program has and has not closed (those
// the peer has closed included): the system's list of TCP sockets, by their local port.
size_t ServedTcpConnections(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  size_t count = 0;
  while (std::getline(table, line)) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
    if (std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x", &localAddress, &localPort, &remoteAddress, &remotePort,
                    &state) == 5 &&
        localPort == port && (state == 0x01 || state == 0x08)) {  // established, or closed by the peer
      ++count;
    }
  }
  return count;
}

// Resident memory of the process in KiB, from the VmRSS line of its status file; stol skips the
// blanks after the label and stops at the unit. Gives -1 when there is no such line.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class ServerTest : public LinuxIrdeskTest {
 protected:
  std::string LocalSocket() const { return folder_.path() + "/lircd"; }

  // irdesk with [Server] and a table of Up, Mute and Left, headless, started before its receiver
  // so that clients can connect before the first press.
  std::unique_ptr<Process> StartServing(const std::string& server) {
    WriteSettings("[Codes]\r\nMax=2\r\n0=" + std::string(kUp) + ";Up\r\n1=" + kMute + ";Mute\r\n2=" + kLeft +
                  ";Left\r\n[Server]\r\n" + server);
    auto irdesk = StartIrdesk({{"DISPLAY", ""}});
    EXPECT_TRUE(WaitUntil([&] { return irdesk->RestOfStdout() == " Device not found.\n"; }, 5000ms))
        << irdesk->RestOfStdout();
    return irdesk;
  }

  void Stop(Process& irdesk) { stopped_ = StopIrdesk(irdesk); }
  std::string stopped_;  // the log of the last Stop
};

TEST_F(ServerTest, IrwPrintsThePressAndItsRepeats) {
  if (!HaveProgram("/usr/bin/irw")) GTEST_SKIP() << "irw (Debian's lirc package) is not installed";
  auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
  struct stat info {};
  ASSERT_EQ(lstat(LocalSocket().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Process irw({"/usr/bin/irw", LocalSocket()}, {});
  ASSERT_TRUE(WaitUntil([&] { return AcceptedLocalConnections(LocalSocket()) == 1; }, 5000ms))
      << "irdesk has not taken irw's connection";
  auto irsim = StartIrsim(std::string("press ") + kMute + "\nwait 50\nrepeat\nwait 100\nrepeat\nwait 200\n");
  EXPECT_EQ(irw.ReadLine(), "00000000002ed637 00 Mute irdesk");
  EXPECT_EQ(irw.ReadLine(), "00000000002ed637 01 Mute irdesk");
  EXPECT_EQ(irw.ReadLine(), "00000000002ed637 02 Mute irdesk");
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  Stop(*irdesk);
  EXPECT_EQ(irdesk->RestOfStdout().substr(0, 40), " Device not found.\nMute:0\nMute:1\nMute:2\n");
  kill(irw.pid(), SIGTERM);
  // Killed, the program leaves its socket behind: the next start takes it over.
  auto killed = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
  kill(killed->pid(), SIGKILL);
  killed->Wait();
  ASSERT_TRUE(Exists(LocalSocket()));
  auto again = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
  const int client = ConnectLocal(LocalSocket());
  EXPECT_GE(client, 0);
  close(client);
  Stop(*again);
}

TEST_F(ServerTest, AStopBySignalIsACloseThatRemovesTheSocketAndWritesNothingHeadless) {
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
    const std::string settings = FileBytes(Settings());
    ASSERT_TRUE(WaitUntilAsleepInPoll(irdesk->pid()));
    kill(irdesk->pid(), signal);
    EXPECT_EQ(irdesk->Wait(), 0) << irdesk->Stderr();
    EXPECT_EQ(irdesk->RestOfStdout(), " Device not found.\n" + StopLine(name));
    EXPECT_FALSE(Exists(LocalSocket())) << "the socket was left behind";
    EXPECT_EQ(FileBytes(Settings()), settings) << "without a display there is no placement to write";
  }
}

TEST_F(ServerTest, WithoutAPathTheSocketIsInThePerUserFolder) {
  auto irdesk = StartServing("Socket=1\r\n");
  const std::string socketPath = Runtime() + "/irdesk/lircd";
  struct stat info {};
  ASSERT_EQ(lstat(socketPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The folder is closed to other users as well, so the socket has two barriers: 0700 on the
  // folder and 0600 on itself.
  ASSERT_EQ(lstat((Runtime() + "/irdesk").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const int client = ConnectLocal(socketPath);
  ASSERT_GE(client, 0);
  // MSG_NOSIGNAL turns a connection already closed into a failed send; without it SIGPIPE would
  // end the whole test program.
  ASSERT_EQ(send(client, "LIST\n", 5, MSG_NOSIGNAL), 5);
  // The reply repeats the command, then gives the number of data lines, here 1, and the lines
  // themselves. END closes it, which is what Receive waits for.
  EXPECT_EQ(Receive(client, 5000ms, [](const std::string& s) { return s.find("END\n") != std::string::npos; }),
            "BEGIN\nLIST\nSUCCESS\nDATA\n1\nirdesk\nEND\n");
  close(client);
  Stop(*irdesk);
}

TEST_F(ServerTest, IrexecRunsTheCommandOfThePressedButton) {
  if (!HaveProgram("/usr/bin/irexec")) GTEST_SKIP() << "irexec (Debian's lirc package) is not installed";
  auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
  const std::string ran = folder_.path() + "/ran";
  const std::string lircrc = folder_.path() + "/lircrc";
  std::ofstream(lircrc) << "begin\n    prog = irexec\n    button = Mute\n    config = echo Mute >> " << ran
                        << "\nend\nbegin\n    prog = irexec\n    button = Up\n    config = echo Up >> " << ran
                        << "\nend\n";
  Process irexec({"/usr/bin/irexec", lircrc}, {{"LIRC_SOCKET_PATH", LocalSocket()}});
  ASSERT_TRUE(WaitUntil([&] { return AcceptedLocalConnections(LocalSocket()) == 1; }, 5000ms))
      << "irdesk has not taken irexec's connection";
  auto irsim = StartIrsim(std::string("press ") + kMute + "\nwait 300\n");
  EXPECT_TRUE(WaitUntil([&] { return Exists(ran); }, 5000ms)) << irexec.Stderr();
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  std::this_thread::sleep_for(200ms);
  std::ifstream recorded(ran);
  std::stringstream text;
  text << recorded.rdbuf();
  EXPECT_EQ(text.str(), "Mute\n") << "the command of the pressed button, once";
  kill(irexec.pid(), SIGTERM);
  Stop(*irdesk);
}

TEST_F(ServerTest, IrsendListsTheButtonsOverTheSocketAndOverTcp) {
  if (!HaveProgram("/usr/bin/irsend")) GTEST_SKIP() << "irsend (Debian's lirc package) is not installed";
  const uint16_t port = FreeLoopbackPort();
  auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\nTcp=" + std::to_string(port) + "\r\n");
  const std::string buttons = "\n0000000000bb58de Up\n00000000002ed637 Mute\n00000000005dac6e Left\n";
  for (const std::string& where : {"--device=" + LocalSocket(), "--address=127.0.0.1:" + std::to_string(port)}) {
    SCOPED_TRACE(where);
    Process list({"/usr/bin/irsend", where, "LIST", "irdesk", ""}, {});
    EXPECT_EQ(list.Wait(), 0) << list.Stderr();
    EXPECT_EQ("\n" + list.RestOfStdout(), buttons + "\n");
    Process remotes({"/usr/bin/irsend", where, "LIST", "", ""}, {});
    EXPECT_EQ(remotes.Wait(), 0) << remotes.Stderr();
    EXPECT_EQ(remotes.RestOfStdout(), "irdesk\n\n");
    Process send({"/usr/bin/irsend", where, "SEND_ONCE", "irdesk", "Up"}, {});
    EXPECT_EQ(send.Wait(), 1);
    EXPECT_EQ(send.RestOfStdout(), "transmitting is not supported\n\n") << send.Stderr();
  }
  Stop(*irdesk);
}

TEST_F(ServerTest, IrsendListsAFullTableOf32767Buttons) {
  if (!HaveProgram("/usr/bin/irsend")) GTEST_SKIP() << "irsend (Debian's lirc package) is not installed";
  // The most entries the code table takes, each with bits of its own: 1 and the entry's number in 16
  // bits, so that the code is 0x10000 + the number.
  constexpr int kButtons = 32767;
  std::string table = "[Codes]\r\nMax=" + std::to_string(kButtons - 1) + "\r\n";
  std::string expected;
  for (int i = 0; i < kButtons; ++i) {
    std::string bits = "1";
    for (int bit = 15; bit >= 0; --bit) bits += ((i >> bit) & 1) != 0 ? '1' : '0';
    char line[64];
    std::snprintf(line, sizeof line, "%016x Button%05d\n", 0x10000 + i, i);
    expected += line;
    table += std::to_string(i) + "=" + bits + ";" + std::string(line + 17, 11) + "\r\n";
  }
  WriteSettings(table + "[Server]\r\nSocket=1\r\nPath=" + LocalSocket() + "\r\n");
  auto irdesk = StartIrdesk({{"DISPLAY", ""}});
  ASSERT_TRUE(WaitUntil([&] { return irdesk->RestOfStdout() == " Device not found.\n"; }, 10000ms));
  Process list({"/usr/bin/irsend", "--device=" + LocalSocket(), "LIST", "irdesk", ""}, {});
  for (Clock::time_point deadline = Clock::now() + 30s; Clock::now() < deadline;) {
    list.RestOfStdout();  // taken as it comes, so that irsend never waits for its pipe
    if (list.Wait(10ms).has_value()) break;
  }
  EXPECT_EQ(list.Wait(), 0) << list.Stderr();
  const std::string got = list.RestOfStdout();
  EXPECT_EQ(CountLines(got), static_cast<size_t>(kButtons) + 1);
  EXPECT_TRUE(got == expected + "\n") << "the first lines: " << got.substr(0, 200);
  // The program serves on as before.
  const int client = ConnectLocal(LocalSocket());
  ASSERT_GE(client, 0);
  const std::string command = "LIST irdesk Button32766\n";
  ASSERT_EQ(send(client, command.data(), command.size(), MSG_NOSIGNAL), static_cast<ssize_t>(command.size()));
  EXPECT_EQ(Receive(client, 5000ms, [](const std::string& s) { return s.find("END\n") != std::string::npos; }),
            "BEGIN\nLIST irdesk Button32766\nSUCCESS\nDATA\n1\n0000000000017ffe Button32766\nEND\n");
  close(client);
  Stop(*irdesk);
}

TEST_F(ServerTest, The65thClientIsClosedAtOnceAndTheOthersAreServed) {
  const uint16_t port = FreeLoopbackPort();
  auto irdesk = StartServing("Tcp=" + std::to_string(port) + "\r\n");
  std::vector<int> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(ConnectTcp(port));
    ASSERT_GE(clients.back(), 0);
  }
  const int extra = ConnectTcp(port);
  ASSERT_GE(extra, 0) << "the system takes the connection; the program closes it";
  bool ended = false;
  Receive(
      extra, 5000ms, [](const std::string&) { return false; }, &ended);
  EXPECT_TRUE(ended) << "the 65th is closed";
  for (int fd : {clients.front(), clients.back()}) {
    ASSERT_EQ(send(fd, "VERSION\n", 8, MSG_NOSIGNAL), 8);
    EXPECT_EQ(Receive(fd, 5000ms, [](const std::string& s) { return s.find("END\n") != std::string::npos; }),
              "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nirdesk " IRDESK_VERSION "\nEND\n");
  }
  // A place that comes free is taken again, once the program has seen it come free.
  close(clients.back());
  clients.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return ServedTcpConnections(port) == 63; }, 5000ms));
  const int again = ConnectTcp(port);
  ASSERT_EQ(send(again, "LIST\n", 5, MSG_NOSIGNAL), 5);
  EXPECT_EQ(Receive(again, 5000ms, [](const std::string& s) { return s.find("END\n") != std::string::npos; }),
            "BEGIN\nLIST\nSUCCESS\nDATA\n1\nirdesk\nEND\n");
  for (int fd : clients) close(fd);
  close(extra);
  close(again);
  Stop(*irdesk);
}

TEST_F(ServerTest, AClientThatNeverReadsIsDroppedWhile10000LinesGoOutAndMemoryStaysBounded) {
  auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\n");
  const int stuck = ConnectLocal(LocalSocket());
  const int reader = ConnectLocal(LocalSocket());
  ASSERT_GE(stuck, 0);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(WaitUntil([&] { return AcceptedLocalConnections(LocalSocket()) == 2; }, 5000ms));
  const long before = ResidentKiB(irdesk->pid());

  // A reader that keeps up gets every line: the lines come in bursts of 100 (3 200 bytes) 10 ms
  // apart, so that even a reader held up for a second on a loaded machine is not left behind.
  constexpr size_t kRepeats = 9999;  // and the press: 10 000 lines
  std::string script = std::string("press ") + kLeft + "\n";
  for (size_t i = 0; i < kRepeats; ++i) script += (i % 100 == 99 ? "repeat\nwait 10\n" : "repeat\n");
  script += "wait 300\n";
  auto irsim = StartIrsim(script);
  std::string got;
  size_t lines = 0;
  for (Clock::time_point deadline = Clock::now() + 60s; lines <= kRepeats && Clock::now() < deadline;) {
    irdesk->RestOfStdout();  // headless, the log goes to a pipe that must not fill up
    pollfd entry{reader, POLLIN, 0};
    if (poll(&entry, 1, 100) <= 0) continue;
    char buffer[65536];
    ssize_t n = recv(reader, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
    lines += CountLines(std::string(buffer, static_cast<size_t>(n)));
  }
  EXPECT_EQ(CountLines(got), kRepeats + 1);
  EXPECT_EQ(got.substr(0, 64), "00000000005dac6e 00 Left irdesk\n00000000005dac6e 01 Left irdesk\n");
  EXPECT_NE(got.find("00000000005dac6e ff Left irdesk\n"), std::string::npos) << "counts above 255";
  EXPECT_EQ(irsim->Wait(30000ms), 0) << irsim->Stderr();
  irdesk->RestOfStdout();

  bool ended = false;
  const std::string missed = Receive(
      stuck, 5000ms, [](const std::string&) { return false; }, &ended);
  EXPECT_TRUE(ended) << "the client that never read was disconnected";
  EXPECT_LT(CountLines(missed), kRepeats);
  EXPECT_EQ(missed.size() % 32, 0u) << "whole lines only";
  const long after = ResidentKiB(irdesk->pid());
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer keeps freed memory in quarantine: the resident size says nothing here.
  (void)before;
  (void)after;
#else
  EXPECT_LT(after - before, 8 * 1024) << "resident memory grew from " << before << " KiB to " << after << " KiB";
#endif
  close(stuck);
  close(reader);
  Stop(*irdesk);
}

// Connects as the user `nobody` to the port (and to the local socket) and tells how it went: 0 the
// program closed the connection without a word, 1 it answered, 2 no connection; the local socket
// must not even be reachable (3 when it was).
int TryAsNobody(uint16_t port, const std::string& localSocket) {
  pid_t child = fork();
  // The child leaves by _exit on every path, so it never returns into the test framework or runs
  // the parent's destructors.
  if (child == 0) {
    // The group goes first: once the user is no longer root, setgid would be refused. Exit code 4
    // tells that the change of user failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    if (ConnectLocal(localSocket) >= 0) _exit(3);
    int fd = ConnectTcp(port);
    if (fd < 0) _exit(2);
    send(fd, "VERSION\n", 8, MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    // Silence for 5 seconds gives 1, as an answer does, so 0 is returned only when the connection
    // was really closed.
    if (poll(&entry, 1, 5000) <= 0) _exit(1);
    char buffer[64];
    _exit(recv(fd, buffer, sizeof buffer, 0) > 0 ? 1 : 0);  // an end or a reset: closed
  }
  int status = 0;
  waitpid(child, &status, 0);
  // -1 stands for a child that was ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ServerTest, AClientOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
  const uint16_t port = FreeLoopbackPort();
  auto irdesk = StartServing("Socket=1\r\nPath=" + LocalSocket() + "\r\nTcp=" + std::to_string(port) + "\r\n");
  EXPECT_EQ(TryAsNobody(port, LocalSocket()), 0) << "another user's TCP client is closed at once";
  const int mine = ConnectTcp(port);
  ASSERT_EQ(send(mine, "VERSION\n", 8, MSG_NOSIGNAL), 8);
  EXPECT_EQ(Receive(mine, 5000ms, [](const std::string& s) { return s.find("END\n") != std::string::npos; }),
            "BEGIN\nVERSION\nSUCCESS\nDATA\n1\nirdesk " IRDESK_VERSION "\nEND\n")
      << "the user's own is served";
  close(mine);
  Stop(*irdesk);
}

TEST_F(ServerTest, ASocketOfAnotherProgramIsNotTakenOver) {
  const int squatter = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, LocalSocket().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(squatter, 1), 0);
  auto irdesk = StartIrdesk({{"DISPLAY", ""}});
  WriteSettings("[Server]\r\nSocket=1\r\nPath=" + LocalSocket() + "\r\n");
  kill(irdesk->pid(), SIGKILL);  // it may not have started yet: a stop could find no one to close
  irdesk->Wait();
  irdesk = StartIrdesk({{"DISPLAY", ""}});
  const std::string expected = " Server: cannot listen on the socket " + LocalSocket() + ".\r\n Device not found.\r\n";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return irdesk->RestOfStdout() ==
               " Server: cannot listen on the socket " + LocalSocket() + ".\n Device not found.\n";
      },
      5000ms))
      << irdesk->RestOfStdout();
  Stop(*irdesk);
  EXPECT_TRUE(Exists(LocalSocket())) << "the other program's socket stays";
  close(squatter);
}

}  // namespace
}  // namespace irdesk::e2e
