// The remote-control server on the sim: what the program's clients get for presses and repeats,
// that nothing changes without [Server], and the limits that keep a client from costing the
// program: the 65th client, another user's client, clients that do not read, bad input.
#include "server/lirc_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app_program_fixture.h"
#include "recognition/matcher.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

// The button the matcher hands on for entry of the table with count.
ButtonEvent ButtonOf(const RecognitionState& state, int16_t entry, int count) {
  return {entry, static_cast<int16_t>(count), &state.CodeTable};
}

using test_support::kReceiverPath;
using test_support::kSettingsFile;
using test_support::ProgramOnSim;

const char kTable[] = "[Codes]\r\nShowNotMatching=1\r\nMax=2\r\n0=0110;Up\r\n1=0111;Mute Button\r\n2=0011;Up\r\n";

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The program on the sim with a receiver that gets its reports from the test.
class ServedProgram {
 public:
  explicit ServedProgram(const std::string& settings) {
    p.sim.SetFile(kSettingsFile, settings);
    sim::HidInterface hid;
    hid.path = kReceiverPath;
    p.sim.kernel.AddInterface(hid);
  }
  Handle Listener() const { return p.sim.sockets.listeners.empty() ? 0 : p.sim.sockets.listeners.begin()->first; }
  void Press(const std::string& bits) {
    for (const sim::Report& r : irsim::PressReports(bits)) p.sim.kernel.DeliverReport(kReceiverPath, r);
  }
  void Repeat() { p.sim.kernel.DeliverReport(kReceiverPath, irsim::RepeatReport()); }

  ProgramOnSim p;
};

TEST(Server, WithoutTheSectionTheProgramOpensNoSocket) {
  ProgramOnSim p;
  p.sim.SetFile(kSettingsFile, kTable);
  p.Run();
  EXPECT_EQ(p.sim.Count("GetPrivateProfileSectionA"), 1u) << "one look at [Server], nothing more";
  for (const char* name : {"ListenOnLoopbackPort", "ListenOnLocalSocket", "AcceptConnection", "CloseSocket"}) {
    EXPECT_EQ(p.sim.Count(name), 0u) << name;
  }
  for (const sim::Call& call : p.sim.CallsNamed("GetPrivateProfileStringA")) {
    EXPECT_EQ(call.args.find("Server"), std::string::npos) << call.args;
  }
}

TEST(Server, EveryClientGetsThePressesAndRepeatsAndNothingElse) {
  ServedProgram s(std::string(kTable) + "[Server]\r\nTcp=8765\r\nSocket=1\r\n");
  size_t tcp = 0, local = 0;
  s.p.Run({[&] {
             ASSERT_EQ(s.p.sim.sockets.listeners.size(), 2u);
             EXPECT_EQ(s.p.sim.CallsNamed("ListenOnLoopbackPort").at(0).args, "8765");
             EXPECT_EQ(s.p.sim.CallsNamed("ListenOnLocalSocket").at(0).args, "") << "the default path";
             tcp = s.p.sim.sockets.Connect(s.p.sim.CallsNamed("ListenOnLoopbackPort").at(0).result);
             local = s.p.sim.sockets.Connect(s.p.sim.CallsNamed("ListenOnLocalSocket").at(0).result);
           },
           [&] {
             s.Press("0111");
             s.Repeat();
             s.Repeat();
             s.Press("0101");  // no button: a not-match line in the log only
             s.Press("0011");  // the second "Up", whose bits are 0011
           }});
  EXPECT_EQ(s.p.sim.window.logText, u"Mute Button:0\r\nMute Button:1\r\nMute Button:2\r\nnot match '0101'\r\nUp:0\r\n");
  const std::string expected =
      "0000000000000007 00 Mute_Button irdesk\n"
      "0000000000000007 01 Mute_Button irdesk\n"
      "0000000000000007 02 Mute_Button irdesk\n"
      "0000000000000003 00 Up irdesk\n";
  EXPECT_EQ(s.p.sim.sockets.peers.at(tcp).received, expected);
  EXPECT_EQ(s.p.sim.sockets.peers.at(local).received, expected);
  EXPECT_EQ(s.p.sim.sockets.OpenSocketCount(), 0u) << "the close of the window closes every socket";
  EXPECT_TRUE(s.p.sim.sockets.peers.at(tcp).closedByProgram);
}

TEST(Server, TheRemoteNameIsTakenFromTheSettings) {
  ServedProgram s(std::string(kTable) + "[Server]\r\nTcp=8765\r\nRemote=living room\r\n");
  size_t peer = 0;
  s.p.Run({[&] { peer = s.p.sim.sockets.Connect(s.Listener()); },
           [&] {
             s.p.sim.sockets.PeerSends(peer, "LIST\n");
             s.Press("0110");
           }});
  EXPECT_EQ(s.p.sim.sockets.peers.at(peer).received,
            "BEGIN\nLIST\nSUCCESS\nDATA\n1\nliving_room\nEND\n0000000000000006 00 Up living_room\n");
}

TEST(Server, TerminalModeSendsNothing) {
  ServedProgram s(std::string(kTable) + "[COM]\r\nBaud=9600\r\n[Server]\r\nTcp=8765\r\n");
  size_t peer = 0;
  s.p.Run({[&] { peer = s.p.sim.sockets.Connect(s.Listener()); },
           [&] {
             s.p.sim.kernel.DeliverReport(kReceiverPath, sim::MakeReport({0, 6, 'U', 'p', ':', '0', 13, 10}));
           }});
  EXPECT_EQ(s.p.sim.window.logText, u"Up:0\r\n");
  EXPECT_TRUE(s.p.sim.sockets.peers.at(peer).accepted);
  EXPECT_EQ(s.p.sim.sockets.peers.at(peer).received, "");
}

TEST(Server, AListenerThatCannotBeHadIsToldInTheLog) {
  struct Case {
    const char* server;
    bool failListen;
    const char16_t* log;
  };
  const std::vector<Case> cases = {
      {"Tcp=8765", true, u" Server: cannot listen on 127.0.0.1:8765.\r\n"},
      {"Tcp=70000", false, u" Server: Tcp=70000 is no port (1 to 65535).\r\n"},
      {"Tcp=-1", false, u" Server: Tcp=-1 is no port (1 to 65535).\r\n"},
      {"Socket=1\r\nPath=/tmp/x/lircd", true, u" Server: cannot listen on the socket /tmp/x/lircd.\r\n"},
      {"Tcp=0\r\nSocket=0", false, u""},
      // Every value that is no whole port number is said, and none is taken for another port.
      {"Tcp=abc", false, u" Server: Tcp=abc is no port (1 to 65535).\r\n"},
      {"Tcp=1,5", false, u" Server: Tcp=1,5 is no port (1 to 65535).\r\n"},
      {"Tcp=8765x", false, u" Server: Tcp=8765x is no port (1 to 65535).\r\n"},
      {"Tcp=99999999999", false, u" Server: Tcp=99999999999 is no port (1 to 65535).\r\n"},
      // A comment after a value is no part of it in the program's own section.
      {"Tcp=8765 ; the port\r\nSocket=0 ; none", true, u" Server: cannot listen on 127.0.0.1:8765.\r\n"},
      {"Socket=1 ; on\r\nPath=/tmp/x/lircd ; here", true, u" Server: cannot listen on the socket /tmp/x/lircd.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    ProgramOnSim p;
    p.sim.sockets.failListen = c.failListen;
    p.sim.SetFile(kSettingsFile, std::string("[Server]\r\n") + c.server + "\r\n");
    p.Run();
    EXPECT_EQ(p.sim.window.logText, std::u16string(c.log) + u" Device not found.\r\n");
  }
}

// The server alone on the sim, with a table of two buttons.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.CodeTable = {{u"Up", u"0110"}, {u"Mute", u"0111"}};
    state.CodeMax = 1;
    IndexCodeTable(state);
    StartServer();
  }
  void TearDown() override { server.reset(); }

  // A new server on TCP port 8765, listening.
  void StartServer() {
    ServerSettings settings;
    settings.present = true;
    settings.tcpPort = 8765;
    server = std::make_unique<LircServer>(settings, sockets, text, [this](const Text& line) { log.push_back(line); });
    server->Start(state);
    listener = sockets.listeners.begin()->first;
  }

  size_t Connect(PeerUser user = PeerUser::kSame) {
    size_t peer = sockets.Connect(listener, user);
    world.ProcessMessages();
    return peer;
  }
  void Send(size_t peer, const std::string& bytes) {
    sockets.PeerSends(peer, bytes);
    world.ProcessMessages();
  }

  // The server is handed its two concerns: no backend is installed.
  sim::SimWorld world;
  sim::SimLocalSockets sockets{world};
  sim::SimTextCodec text{world};
  RecognitionState state;
  std::unique_ptr<LircServer> server;
  std::vector<Text> log;  // what the server told the program's log
  Handle listener = 0;
};

TEST_F(ServerTest, The65thClientAndAnotherUsersAreClosedAtOnce) {
  std::vector<size_t> peers;
  for (size_t i = 0; i < LircServer::kMaxClients; ++i) peers.push_back(Connect());
  const size_t extra = Connect();
  EXPECT_EQ(server->ClientCount(), LircServer::kMaxClients);
  EXPECT_TRUE(sockets.peers[extra].accepted && sockets.peers[extra].closedByProgram);
  for (size_t peer : peers) EXPECT_FALSE(sockets.peers[peer].closedByProgram);

  sockets.PeerCloses(peers[0]);
  world.ProcessMessages();
  const size_t next = Connect();
  EXPECT_FALSE(sockets.peers[next].closedByProgram) << "a place that is free again is taken";

  server->Stop();
  StartServer();
  const size_t other = Connect(PeerUser::kOther);
  const size_t unknown = Connect(PeerUser::kUnknown);  // the system cannot tell: served
  EXPECT_TRUE(sockets.peers[other].closedByProgram);
  EXPECT_FALSE(sockets.peers[unknown].closedByProgram);
  server->BroadcastButton(ButtonOf(state, 0, 0));
  EXPECT_EQ(sockets.peers[other].received, "");
  EXPECT_EQ(sockets.peers[unknown].received, "0000000000000006 00 Up irdesk\n");
}

TEST_F(ServerTest, AClientThatDoesNotReadMissesLinesAndIsDisconnectedWhileTheOthersGetEveryOne) {
  const size_t reader = Connect();
  const size_t stuck = Connect();
  const size_t after = Connect();  // served after the one that is closed during a broadcast
  sockets.peers[stuck].room = 0;
  constexpr int kLines = 10000;
  size_t stuckClosedAfter = 0;
  for (int i = 0; i < kLines; ++i) {
    server->BroadcastButton(ButtonOf(state, 1, i));
    if (stuckClosedAfter == 0 && sockets.peers[stuck].closedByProgram) stuckClosedAfter = static_cast<size_t>(i) + 1;
  }
  EXPECT_EQ(Lines(sockets.peers[reader].received), static_cast<size_t>(kLines));
  EXPECT_EQ(sockets.peers[after].received, sockets.peers[reader].received);
  EXPECT_EQ(sockets.peers[stuck].received, "");
  // A line is 32 bytes: they wait up to their bound, then are missed, and once the missed and the
  // waiting pass the client's bound it goes.
  constexpr size_t kWaiting = LircServer::kLineQueueLimit / 32;
  EXPECT_EQ(stuckClosedAfter, kWaiting + (LircServer::kQueueLimit - LircServer::kLineQueueLimit) / 32 + 1);
  EXPECT_EQ(server->ClientCount(), 2u);
}

TEST_F(ServerTest, ASlowClientGetsWholeLinesInOrderAndMissesOnlyWhatItsQueueCannotHold) {
  const size_t slow = Connect();
  sockets.peers[slow].room = 40;  // a line and a bit
  constexpr int kWaiting = static_cast<int>(LircServer::kLineQueueLimit / 32);
  // The first is taken, 8 bytes of the second too; the queue then holds the rest of the second
  // and as many whole lines as fit, and the two after those are missed.
  for (int i = 0; i < kWaiting + 3; ++i) server->BroadcastButton(ButtonOf(state, 1, i % 256));  // 32 bytes each
  sockets.PeerMakesRoom(slow, SIZE_MAX);
  world.ProcessMessages();
  server->BroadcastButton(ButtonOf(state, 0, 0));  // 30 bytes
  const std::string& got = sockets.peers[slow].received;
  ASSERT_EQ((got.size() - 30) % 32, 0u) << "whole lines";
  EXPECT_EQ(Lines(got), static_cast<size_t>(kWaiting) + 2);
  EXPECT_EQ(got.substr(0, 64), "0000000000000007 00 Mute irdesk\n0000000000000007 01 Mute irdesk\n");
  EXPECT_EQ(got.substr(got.size() - 30), "0000000000000006 00 Up irdesk\n") << "it reads again: the next line is there";
  EXPECT_FALSE(sockets.peers[slow].closedByProgram);
}

TEST_F(ServerTest, ABroadcastNeverLandsInsideAReply) {
  const size_t peer = Connect();
  sockets.peers[peer].room = 20;
  Send(peer, "LIST irdesk\n");
  server->BroadcastButton(ButtonOf(state, 0, 0));  // the reply is still going out: the line waits behind it
  sockets.PeerMakesRoom(peer, 1000);
  world.ProcessMessages();
  server->BroadcastButton(ButtonOf(state, 1, 0));
  EXPECT_EQ(sockets.peers[peer].received,
            "BEGIN\nLIST irdesk\nSUCCESS\nDATA\n2\n0000000000000006 Up\n0000000000000007 Mute\nEND\n"
            "0000000000000006 00 Up irdesk\n0000000000000007 00 Mute irdesk\n");
}

// The largest table there can be: 32 767 buttons, Button00000 to Button32766 (or another prefix),
// whose bits are 1 and the entry's number in 16 bits; and the reply that lists them, made here on
// its own.
constexpr int kLargestTable = 32767;
std::string LargestTableName(const std::string& prefix, int entry) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d", prefix.c_str(), entry);
  return name;
}
void FillLargestTable(RecognitionState& state, const std::string& prefix = "Button") {
  std::vector<CodeEntry> table;
  for (int i = 0; i < kLargestTable; ++i) {
    std::u16string bits = u"1";
    for (int bit = 15; bit >= 0; --bit) bits += ((i >> bit) & 1) != 0 ? u'1' : u'0';
    const std::string name = LargestTableName(prefix, i);
    table.push_back({std::u16string(name.begin(), name.end()), bits});
  }
  state.CodeTable = table;
  state.CodeMax = kLargestTable - 1;
  IndexCodeTable(state);
}
std::string LargestListing(const std::string& prefix = "Button") {
  std::string reply = "BEGIN\nLIST irdesk\nSUCCESS\nDATA\n32767\n";
  for (int i = 0; i < kLargestTable; ++i) {
    char code[24];
    std::snprintf(code, sizeof code, "%016x ", 0x10000 + i);
    reply += code + LargestTableName(prefix, i) + "\n";
  }
  return reply + "END\n";
}

TEST_F(ServerTest, AListOfTheLargestTableGoesOutWholeToAClientThatReadsItSlowly) {
  FillLargestTable(state);
  server->SettingsReloaded(state);
  const std::string listing = LargestListing();
  ASSERT_GT(listing.size(), 10 * LircServer::kQueueLimit) << "some 900 KiB, far past the client's bound";
  const std::string line = "0000000000010000 00 Button00000 irdesk\n";

  struct Case {
    const char* what;
    size_t bytesPerRead;
  };
  for (const Case& c : std::vector<Case>{{"a little at a time", 1000}, {"more than a piece at a time", 50000}}) {
    SCOPED_TRACE(c.what);
    const size_t peer = Connect();
    sockets.peers[peer].room = 0;
    Send(peer, "LIST irdesk\n");
    server->BroadcastButton(ButtonOf(state, 0, 0));  // comes after the whole reply
    size_t reads = 0;
    while (!sockets.peers[peer].closedByProgram && sockets.peers[peer].received.size() < listing.size() + line.size() &&
           reads < 10000) {
      sockets.PeerMakesRoom(peer, c.bytesPerRead);
      world.ProcessMessages();
      ++reads;
    }
    EXPECT_FALSE(sockets.peers[peer].closedByProgram);
    const std::string& got = sockets.peers[peer].received;
    ASSERT_EQ(got.size(), listing.size() + line.size());
    EXPECT_TRUE(got.compare(0, listing.size(), listing) == 0) << "the reply, whole and in order";
    EXPECT_EQ(got.substr(listing.size()), line);
  }
  // The reply was never held whole: the server offered its connection a piece at a time.
  size_t largest = 0;
  for (const sim::Call& call : world.CallsNamed("SendToSocket")) {
    largest = std::max<size_t>(largest, std::stoul(call.args.substr(call.args.find(',') + 1)));
  }
  EXPECT_LE(largest, LircServer::kListingPiece + 64);
  EXPECT_EQ(server->ClientCount(), 2u);
}

TEST_F(ServerTest, AClientThatStopsReadingAListIsStillDroppedOnceLinesPileUp) {
  FillLargestTable(state);
  server->SettingsReloaded(state);
  const size_t reader = Connect();
  const size_t stuck = Connect();
  sockets.peers[stuck].room = 2000;  // takes the first lines of the list, then reads no more
  Send(stuck, "LIST irdesk\n");
  ASSERT_EQ(sockets.peers[stuck].received.size(), 2000u) << "the first lines of the list";
  size_t closedAfter = 0;
  for (int i = 0; i < 5000 && closedAfter == 0; ++i) {
    server->BroadcastButton(ButtonOf(state, 1, i % 256));  // 39 bytes each
    if (sockets.peers[stuck].closedByProgram) closedAfter = static_cast<size_t>(i) + 1;
  }
  EXPECT_GT(closedAfter, 0u) << "it is disconnected";
  // What waits: the rest of a piece of the list, then lines up to their bound; then lines are
  // missed until the missed and the waiting pass the client's bound.
  EXPECT_LE(closedAfter, LircServer::kQueueLimit / 39 + 1);
  EXPECT_GE(closedAfter, (LircServer::kQueueLimit - LircServer::kLineQueueLimit) / 39);
  EXPECT_EQ(sockets.peers[stuck].received.size(), 2000u) << "it got nothing more";
  EXPECT_EQ(Lines(sockets.peers[reader].received), closedAfter) << "the reader got every line";
  EXPECT_EQ(server->ClientCount(), 1u);
}

TEST_F(ServerTest, AReloadDuringAListLetsItEndWithTheTableItBeganWith) {
  FillLargestTable(state);
  server->SettingsReloaded(state);
  const size_t peer = Connect();
  sockets.peers[peer].room = 10000;
  Send(peer, "LIST irdesk\n");
  FillLargestTable(state, "Other");
  server->SettingsReloaded(state);
  Send(peer, "LIST irdesk\n");
  for (int reads = 0; reads < 1000 && !sockets.peers[peer].closedByProgram; ++reads) {
    sockets.PeerMakesRoom(peer, 10000);
    world.ProcessMessages();
  }
  EXPECT_FALSE(sockets.peers[peer].closedByProgram);
  const std::string expected = LargestListing() + "BEGIN\nSIGHUP\nEND\n" + LargestListing("Other");
  const std::string& got = sockets.peers[peer].received;
  const size_t differs =
      static_cast<size_t>(std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
  EXPECT_TRUE(got == expected) << "from byte " << differs << " of " << got.size() << ": "
                               << got.substr(differs > 100 ? differs - 100 : 0, 200);
}

TEST_F(ServerTest, BadInputGetsAnErrorOrAClose) {
  const size_t binary = Connect();
  Send(binary, std::string("\x00\x01\x1b\n", 4));
  EXPECT_EQ(sockets.peers[binary].received, "BEGIN\n???\nERROR\nDATA\n1\nbad command: not text\nEND\n");
  EXPECT_FALSE(sockets.peers[binary].closedByProgram);

  const size_t tooLong = Connect();
  Send(tooLong, std::string(3000, 'A'));
  Send(tooLong, std::string(3000, 'A'));
  EXPECT_TRUE(sockets.peers[tooLong].closedByProgram);
  EXPECT_EQ(sockets.peers[tooLong].received, "");

  const size_t halfLine = Connect();
  Send(halfLine, "LIST irde");
  sockets.PeerCloses(halfLine);
  world.ProcessMessages();
  EXPECT_TRUE(sockets.peers[halfLine].closedByProgram);
  EXPECT_EQ(sockets.peers[halfLine].received, "");

  // Asks and asks but never reads: its replies pile up to the bound, then it goes.
  const size_t asker = Connect();
  sockets.peers[asker].room = 0;
  std::string commands;
  for (int i = 0; i < 2000; ++i) commands += "VERSION\n";
  Send(asker, commands);
  EXPECT_TRUE(sockets.peers[asker].closedByProgram);

  EXPECT_EQ(server->ClientCount(), 1u) << "only the binary one stays";
  server->BroadcastButton(ButtonOf(state, 0, 0));
  EXPECT_EQ(Lines(sockets.peers[binary].received), 8u);
}

TEST_F(ServerTest, AReloadTellsEveryClientToReadAgainAndListsTheNewTable) {
  const size_t a = Connect();
  const size_t b = Connect();
  state.CodeTable = {{u"Power", u"01"}, {u"", u"0110"}, {u"Power", u"01"}, {u"Blank", u""}};
  state.CodeMax = 3;
  IndexCodeTable(state);
  server->SettingsReloaded(state);
  EXPECT_EQ(sockets.peers[a].received, "BEGIN\nSIGHUP\nEND\n");
  EXPECT_EQ(sockets.peers[b].received, "BEGIN\nSIGHUP\nEND\n");
  Send(a, "LIST irdesk\n");
  // Only the entries a code can reach: no empty name or bits, no repeated bits.
  EXPECT_EQ(sockets.peers[a].received,
            "BEGIN\nSIGHUP\nEND\nBEGIN\nLIST irdesk\nSUCCESS\nDATA\n1\n0000000000000001 Power\nEND\n");
  server->BroadcastButton(ButtonOf(state, 1, 0));  // no name: nothing
  EXPECT_EQ(Lines(sockets.peers[b].received), 3u);
}

}  // namespace
}  // namespace irdesk
