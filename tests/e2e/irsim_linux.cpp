// The real irsim binary on Linux, driven as the program drives it: through its socket, with the
// role byte first. Each test gives irsim its own XDG_RUNTIME_DIR.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "tests/e2e/process.h"
#include "tools/irsim/reports.h"

namespace irdesk::e2e {
namespace {

using irsim::Report;

// Packets from ReceivePacket are byte vectors, so a report is copied into one to compare length
// and content in a single EXPECT_EQ.
std::vector<uint8_t> Bytes(const Report& report) { return {report.begin(), report.end()}; }

// A full 64-byte output report: bytes 0 to 4 are set and the other 59 keep the filler 0xCC, so a
// check of the printed line covers the tail as well as the head.
std::vector<uint8_t> BaudReport() {
  std::vector<uint8_t> report(64, 0xCC);
  report[0] = 0xFD;
  report[1] = 0x00;
  report[2] = 0x00;
  report[3] = 0x12;
  report[4] = 0xC0;
  return report;
}

// The test library makes a new fixture object for each test, so the folders are fresh and every
// test can use the receiver name "t". A test's processes are locals of its body and are destroyed
// before the folders they use.
class IrsimTest : public testing::Test {
 protected:
  // The fixture does not make this folder; irsim does. A test can therefore tell from its absence
  // that irsim refused its arguments before it began to serve.
  std::string Folder() const { return runtime_.path() + "/irdesk"; }
  std::string Socket(const std::string& name = "t") const { return Folder() + "/" + name + ".sock"; }

  std::string WriteScript(const std::string& text) {
    // The counter goes up first, so the names run script1.irsim, script2.irsim. A second irsim in
    // the same test gets its own file and does not overwrite the script of the first.
    std::string path = scripts_.path() + "/script" + std::to_string(++scriptCount_) + ".irsim";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before irsim is started with the path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // The script goes last, after any extra options. This returns without waiting for the socket: a
  // test that looks at the socket's path, or sends a signal, has to wait for it first.
  std::unique_ptr<Process> Start(const std::string& script, std::vector<std::string> extra = {},
                                 const std::string& name = "t") {
    std::vector<std::string> argv = {IRSIM_BINARY, "--name", name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(WriteScript(script));
    auto process =
        std::make_unique<Process>(argv, std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", runtime_.path()}});
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(process->started());
    return process;
  }

  TempFolder runtime_;
  TempFolder scripts_;
  int scriptCount_ = 0;
};

TEST_F(IrsimTest, PlaysTheScriptOnceOpenedAndPrintsEveryOutputReport) {
  // The closing wait keeps irsim running after the last report, long enough for the command the
  // test then sends on the read connection.
  auto irsim = Start("press 01\nrepeat\ntext Hi\nreport 07 02 AA BB\nwait 300\n");

  // The program opens its write handle first and sends the baud report; nothing is played yet.
  int writer = ConnectReceiver(Socket(), 'W');
  ASSERT_GE(writer, 0);
  std::vector<uint8_t> baud = BaudReport();
  ASSERT_EQ(send(writer, baud.data(), baud.size(), 0), 64);
  EXPECT_EQ(irsim->ReadLine(), irsim::OutLine(baud.data(), baud.size()));
  // ReceivePacket has two kinds of "nothing": no value when the time runs out on an open
  // connection, and an empty vector when the connection has ended. Here it must be the first.
  EXPECT_FALSE(ReceivePacket(writer, 200ms).has_value()) << "input on a write connection";

  struct stat folder {};
  ASSERT_EQ(stat(Folder().c_str(), &folder), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(folder.st_mode & 07777, 0700u);

  int reader = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(reader, 0);
  // The expected packets stand in the order of the script's lines. "report 07 02 AA BB" gives its
  // hex pairs as the leading bytes 0x07, 0x02, 0xAA, 0xBB.
  std::vector<Report> expected = irsim::PressReports("01");
  expected.push_back(irsim::RepeatReport());
  expected.push_back(irsim::TextReports("Hi")[0]);
  expected.push_back(Report{0x07, 0x02, 0xAA, 0xBB});
  for (size_t i = 0; i < expected.size(); ++i) {
    auto packet = ReceivePacket(reader);
    ASSERT_TRUE(packet.has_value()) << "report " << i;
    EXPECT_EQ(*packet, Bytes(expected[i])) << "report " << i;
  }
  // Output reports are taken on the read connection too.
  std::vector<uint8_t> command(64, 0xCC);
  command[0] = 0x02;
  ASSERT_EQ(send(reader, command.data(), command.size(), 0), 64);
  EXPECT_EQ(irsim->ReadLine(), irsim::OutLine(command.data(), command.size()));

  // A surplus report would arrive here in place of the end, so this also shows that the script
  // played nothing beyond the expected list.
  EXPECT_EQ(ReceivePacket(reader), std::vector<uint8_t>{}) << "irsim ends with the script";
  EXPECT_EQ(irsim->Wait(), 0) << irsim->Stderr();
  EXPECT_FALSE(Exists(Socket()));
  // Two output reports were sent and two lines read above; the input reports leave no line of
  // their own.
  EXPECT_EQ(irsim->RestOfStdout(), "");
  close(reader);
  close(writer);
}

TEST_F(IrsimTest, UnplugClosesEveryConnectionAndPlugWaitsForANewOpen) {
  auto irsim = Start("press 0\nunplug\nwait 300\nplug\nrepeat\n");
  int reader = ConnectReceiver(Socket(), 'R');
  int writer = ConnectReceiver(Socket(), 'W');
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  // Unplug waits until the program has read what was sent before it.
  std::this_thread::sleep_for(300ms);
  // The press has been left unread for the whole pause, so an unplug that did not wait would have
  // removed the socket by now.
  EXPECT_TRUE(Exists(Socket())) << "unplugged before the press was read";
  // Takes exactly the press's reports; reading the last one lets the unplug go ahead, and the next
  // read must find the end.
  for (int i = 0; i < irsim::kPressReports; ++i) ASSERT_TRUE(ReceivePacket(reader).has_value()) << i;

  // Unplugged: the socket is gone by the time the reads fail, and nothing more arrives.
  EXPECT_EQ(ReceivePacket(reader), std::vector<uint8_t>{});
  EXPECT_EQ(ReceivePacket(writer), std::vector<uint8_t>{});
  EXPECT_FALSE(Exists(Socket()));
  close(reader);
  close(writer);

  // Plugged again: the socket reappears, and the script goes on only for a new read connection.
  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms));
  int writer2 = ConnectReceiver(Socket(), 'W');
  // Being closed would fail this as well, since an empty packet is a value: the write connection
  // has to stay open and silent.
  EXPECT_FALSE(ReceivePacket(writer2, 200ms).has_value());
  int reader2 = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(reader2, 0);
  EXPECT_EQ(ReceivePacket(reader2), Bytes(irsim::RepeatReport()));
  EXPECT_EQ(irsim->Wait(), 0) << irsim->Stderr();
  close(reader2);
  close(writer2);
}

TEST_F(IrsimTest, InputGoesToTheNewestReadConnection) {
  // A receiver restarted by the program opens a new read connection before the old one is closed.
  auto irsim = Start("wait 300\nrepeat\n");
  int old = ConnectReceiver(Socket(), 'R');
  // Both connections are made within the script's 300 ms wait, so the repeat is sent while both
  // are open. Without the wait it could go to the old one before the newer exists.
  int newer = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(old, 0);
  ASSERT_GE(newer, 0);
  EXPECT_EQ(ReceivePacket(newer), Bytes(irsim::RepeatReport()));
  EXPECT_EQ(ReceivePacket(old), std::vector<uint8_t>{}) << "only the end of the connection";
  EXPECT_EQ(irsim->Wait(), 0) << irsim->Stderr();
  close(old);
  close(newer);
}

TEST_F(IrsimTest, ReportsWaitForTheNextReaderWhenTheReaderCloses) {
  auto irsim = Start("press 0\nwait 200\nrepeat\n");
  int reader = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(ReceivePacket(reader).has_value());
  close(reader);  // the program stops its receiver in the middle of the press
  // Longer than the script's 200 ms wait, so the repeat can fall due while no reader is connected.
  std::this_thread::sleep_for(300ms);
  int next = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(next, 0);
  // What the first reader left unread is lost with its connection, but the script goes on here.
  std::optional<std::vector<uint8_t>> last;
  // How many reports of the press are still to come depends on timing, so only the last packet
  // before the end is kept. The bound of 30 stops the loop if the end never comes.
  for (int i = 0; i < 30; ++i) {
    auto packet = ReceivePacket(next);
    ASSERT_TRUE(packet.has_value());
    if (packet->empty()) break;
    last = packet;
  }
  EXPECT_EQ(last, Bytes(irsim::RepeatReport()));
  EXPECT_EQ(irsim->Wait(), 0) << irsim->Stderr();
  close(next);
}

// irsim serves only in a folder of this user with mode 0700, the one the program looks in: an own
// folder that others can reach is made so; anything else in its place is passed over for the next
// candidate, said on standard error and left as it was. With no candidate left it does not serve.
TEST_F(IrsimTest, ServesOnlyInAPrivateFolderOfThisUser) {
  // One thing placed where irsim would make its folder, and what irsim must do about it. An empty
  // said means that standard error must stay empty; otherwise it is a part of the message to find
  // there.
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    const char* servedIn;  // the candidate, null for none
    const char* said;      // on standard error
    bool needsRoot = false;
  };
  TempFolder elsewhere;
  // The mode given to mkdir is cut by the umask (with 027, 0705 would become 0700 and the case
  // would test nothing), so chmod sets it exactly.
  auto ownFolder = [](mode_t mode) {
    return [mode](const std::string& f) {
      ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
      ASSERT_EQ(chmod(f.c_str(), mode), 0);
    };
  };
  auto link = [&](const std::string& f) { ASSERT_EQ(symlink(elsewhere.path().c_str(), f.c_str()), 0); };
  const Case cases[] = {
      {"open to others", ownFolder(0705), "irdesk", ""},
      {"open to the group", ownFolder(0750), "irdesk", ""},
      {"a symbolic link", link, "irdesk-1", "/irdesk is a symbolic link; using "},
      {"a file", [](const std::string& f) { std::ofstream(f) << "x"; }, "irdesk-1", "/irdesk is not a folder; using "},
      {"owned by another user",
       [](const std::string& f) {
         ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
         ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
       },
       "irdesk-1", "/irdesk belongs to another user; using ", true},
      {"every candidate a link",
       [&](const std::string& f) {
         // The empty suffix stands for the first candidate, so all five, irdesk to irdesk-4,
         // become links.
         for (const char* suffix : {"", "-1", "-2", "-3", "-4"}) link(f + suffix);
       },
       nullptr, "no private per-user folder ("},
  };
  bool skipped = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      skipped = true;
      continue;
    }
    // The cases share one runtime folder, so every candidate is cleared first. remove_all removes
    // a link itself, not what it points to, and accepts a path that does not exist.
    for (const char* suffix : {"", "-1", "-2", "-3", "-4"}) std::filesystem::remove_all(Folder() + suffix);
    c.make(Folder());
    struct stat before {};
    // lstat describes a link itself where stat would follow it, so the later comparison is about
    // the thing that was put there.
    lstat(Folder().c_str(), &before);
    auto irsim = Start("repeat\n", {"--timeout", "5"});
    if (c.servedIn == nullptr) {
      EXPECT_EQ(irsim->Wait(), 1);
    } else {
      const std::string folder = runtime_.path() + "/" + c.servedIn;
      int reader = -1;
      // The lambda keeps the descriptor of the first attempt that succeeds. As a failure here does
      // not end the test, reader can still be -1 below, hence the check before close.
      EXPECT_TRUE(WaitUntil([&] { return (reader = ConnectReceiver(folder + "/t.sock", 'R')) >= 0; }, 5000ms))
          << irsim->Stderr();
      EXPECT_EQ(ReceivePacket(reader), Bytes(irsim::RepeatReport()));
      EXPECT_EQ(irsim->Wait(), 0) << irsim->Stderr();
      if (reader >= 0) close(reader);
      struct stat info {};
      // With lstat, a link to a folder would not pass as a folder.
      ASSERT_EQ(lstat(folder.c_str(), &info), 0);
      EXPECT_TRUE(S_ISDIR(info.st_mode));
      EXPECT_EQ(info.st_mode & 07777, 0700u);
      EXPECT_EQ(info.st_uid, geteuid());
    }
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "nothing was made through the link";
    if (c.said[0] == '\0') {
      EXPECT_EQ(irsim->Stderr(), "");
    } else {
      // Only what was passed over is compared with its earlier state. In the cases without a
      // message irsim changes the folder itself, for example from 0705 to 0700.
      EXPECT_NE(irsim->Stderr().find(c.said), std::string::npos) << irsim->Stderr();
      struct stat after {};
      lstat(Folder().c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode) << "what was passed over stays as it was";
      EXPECT_EQ(after.st_uid, before.st_uid);
    }
  }
  if (skipped) GTEST_SKIP() << "a folder of another user needs root to be made; the rest passed";
}

TEST(IrsimFolder, WithoutAnAbsoluteXdgRuntimeDirItIsTmpIrdeskUid) {
  std::string folder = "/tmp/irdesk-" + std::to_string(geteuid());
  // This folder is the user's real one in /tmp and not a temporary one, so the process id keeps
  // the name apart from other runs.
  std::string name = "e2e-" + std::to_string(getpid());
  TempFolder scripts;
  std::string script = scripts.path() + "/s.irsim";
  std::ofstream(script) << "repeat\n";
  // Neither value is an absolute path, and both must lead to the same folder. The first irsim has
  // ended before the next takes the same name.
  for (const char* runtime : {"", "relative/dir"}) {
    SCOPED_TRACE(runtime);
    Process irsim({IRSIM_BINARY, "--name", name, "--timeout", "5", script}, {{"XDG_RUNTIME_DIR", runtime}});
    int reader = ConnectReceiver(folder + "/" + name + ".sock", 'R');
    ASSERT_GE(reader, 0) << irsim.Stderr();
    EXPECT_EQ(ReceivePacket(reader), Bytes(irsim::RepeatReport()));
    EXPECT_EQ(irsim.Wait(), 0) << irsim.Stderr();
    close(reader);
  }
  // The lock file stays after irsim ends, and no temporary folder takes it away here.
  std::filesystem::remove(folder + "/" + name + ".sock.lock");
}

TEST_F(IrsimTest, ASecondIrsimOfTheSameNameIsRefused) {
  auto first = Start("wait 200\nrepeat\n");
  // The first must hold the name before the second starts; otherwise either of them could be the
  // one refused.
  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms));
  auto second = Start("report 01\n", {"--timeout", "5"});
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("already running"), std::string::npos) << second->Stderr();

  int reader = ConnectReceiver(Socket(), 'R');
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ReceivePacket(reader), Bytes(irsim::RepeatReport())) << "the first one still serves";
  EXPECT_EQ(first->Wait(), 0) << first->Stderr();
  close(reader);
}

TEST_F(IrsimTest, GivesUpWhenNotOpenedInTime) {
  auto irsim = Start("repeat\n", {"--timeout", "0.3"});
  // The exit codes are told apart: 0 for a script played to its end, 1 when irsim cannot serve, 2
  // for a bad script or arguments, 3 when nothing opened it in time.
  EXPECT_EQ(irsim->Wait(), 3);
  EXPECT_NE(irsim->Stderr().find("did not open"), std::string::npos) << irsim->Stderr();
  EXPECT_FALSE(Exists(Socket()));
}

TEST_F(IrsimTest, AConnectionWithoutARoleByteIsClosed) {
  auto irsim = Start("wait 300\nrepeat\n");
  // Connecting still succeeds with a wrong role byte; the refusal shows only as the end of the
  // connection. It must not end irsim, which goes on to serve the reader below.
  int bad = ConnectReceiver(Socket(), 'X');
  ASSERT_GE(bad, 0);
  EXPECT_EQ(ReceivePacket(bad), std::vector<uint8_t>{});
  int reader = ConnectReceiver(Socket(), 'R');
  EXPECT_EQ(ReceivePacket(reader), Bytes(irsim::RepeatReport()));
  EXPECT_EQ(irsim->Wait(), 0);
  EXPECT_NE(irsim->Stderr().find("role byte"), std::string::npos) << irsim->Stderr();
  close(bad);
  close(reader);
}

TEST_F(IrsimTest, TerminationRemovesTheSocket) {
  auto irsim = Start("repeat\n");
  // Without this wait the signal could come before there is a socket, and its absence at the end
  // would prove nothing.
  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms));
  kill(irsim->pid(), SIGTERM);
  EXPECT_EQ(irsim->Wait(), 128 + SIGTERM);
  EXPECT_FALSE(Exists(Socket()));
}

// With --upper-case-ids the file beside the socket asks the program for upper-case ids: there
// before the socket, gone with irsim. Without the option, one left by a killed irsim goes.
TEST_F(IrsimTest, UpperCaseIdsAreAskedForBesideTheSocketWhileIrsimRuns) {
  const std::string file = Socket() + ".arrival";
  auto upper = Start("wait 5000\n", {"--upper-case-ids"});
  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms)) << upper->Stderr();
  std::ifstream in(file, std::ios::binary);
  // Read as soon as the socket exists, without a wait of its own, so this fails if the file is
  // made after the socket. The content is compared whole: no line end may follow.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "upper");
  kill(upper->pid(), SIGTERM);
  EXPECT_EQ(upper->Wait(), 128 + SIGTERM);
  EXPECT_FALSE(Exists(file));

  // Plays the part of a killed irsim by leaving the file behind; it must be gone by the time the
  // next socket appears.
  std::ofstream(file) << "upper";
  auto mixed = Start("wait 5000\n");
  ASSERT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms)) << mixed->Stderr();
  EXPECT_FALSE(Exists(file)) << "a stale request outlived the irsim that made it";
  kill(mixed->pid(), SIGTERM);
  mixed->Wait();
}

TEST_F(IrsimTest, BadScriptOrArgumentsAreRefusedBeforeServing) {
  struct Case {
    std::vector<std::string> argv;  // {} before the script: the script is appended
    std::string script;
    std::string message;
  };
  // The ":2:" in a message is the script's line: in the first case "bogus" stands on the second
  // line, after "wait 10".
  for (const Case& c : std::vector<Case>{
           {{"--name", "t"}, "wait 10\nbogus\n", ":2: unknown command 'bogus'"},
           {{"--name", "t"}, "unplug\nrepeat\n", ":2:"},
           {{}, "repeat\n", "--name is missing"},
           {{"--name", "../x"}, "repeat\n", "invalid receiver name"},
           {{"--name", "t", "--timeout", "0"}, "repeat\n", "--timeout"},
           {{"--name", "t", "--bogus"}, "repeat\n", "unknown option"},
       }) {
    // The command line is built here and not by Start, which always passes --name and so could not
    // leave it out.
    std::vector<std::string> argv = {IRSIM_BINARY};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    argv.push_back(WriteScript(c.script));
    Process irsim(argv, {{"XDG_RUNTIME_DIR", runtime_.path()}});
    EXPECT_EQ(irsim.Wait(), 2) << c.message;
    EXPECT_NE(irsim.Stderr().find(c.message), std::string::npos) << irsim.Stderr();
    // The cases share the runtime folder, so a folder made by one of them would fail the later
    // ones too.
    EXPECT_FALSE(Exists(Folder())) << c.message;
  }
  // WriteScript makes only numbered names, so this path does not exist. An unreadable script ends
  // with the same code as a bad one.
  Process missing({IRSIM_BINARY, "--name", "t", scripts_.path() + "/none.irsim"}, {});
  EXPECT_EQ(missing.Wait(), 2);
  EXPECT_NE(missing.Stderr().find("cannot read"), std::string::npos) << missing.Stderr();
}

}  // namespace
}  // namespace irdesk::e2e
