// The real irdesk program on Linux, headless (no DISPLAY: the log goes to standard output), with
// irsim as its receiver. Each test runs a copy of irdesk from a folder of its own, since the
// program reads Settings.ini from the folder that holds it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/baud_line.h"
#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/private_bus.h"
#include "tests/e2e/process.h"
#include "tests/e2e/stop_irdesk.h"
#include "tools/irsim/reports.h"

namespace irdesk::e2e {
namespace {

constexpr char kDefaultCode[] = "000101110110101100011011110";  // "Up" without Settings.ini

class IrdeskTest : public LinuxIrdeskTest {
 protected:
  // Headless: no DISPLAY, so the log goes to standard output. systemBus: the address of the system
  // bus, by default that of ctest's environment.
  std::unique_ptr<Process> StartIrdesk(const std::string& systemBus = "") {
    std::map<std::string, std::string> env = {{"DISPLAY", ""}};
    if (!systemBus.empty()) env["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus;
    return LinuxIrdeskTest::StartIrdesk(env);
  }

  // The program's whole log once irsim has played its script: irsim's end looks like an unplug
  // to the program, which then waits for an arrival forever, so it is stopped here, once it has
  // handled what it read (irsim ends when every report has been read).
  std::string LogAfter(Process& irsim, Process& irdesk) {
    EXPECT_EQ(irsim.Wait(20000ms), 0) << irsim.Stderr();
    EXPECT_TRUE(WaitUntilAsleepInPoll(irdesk.pid())) << "irdesk does not come to rest";
    return StopIrdesk(irdesk);
  }
};

TEST_F(IrdeskTest, WithoutSettingsThePressOfTheDefaultCodeIsUpAndItsRepeatsCount) {
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode +
                          "\nwait 50\nrepeat\nwait 100\nrepeat\n"
                          // Too late: repeats are taken for 300 to 400 ms after the last one.
                          "wait 700\nrepeat\nwait 300\n");
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "the receiver start sends the baud report";
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\nUp:1\nUp:2\n");
  EXPECT_EQ(irsim->ReadLine(0ms), std::nullopt) << "one receiver start, one baud report";
}

// Headless, a second start cannot show the first copy's window: it says on standard error where
// that copy runs, and ends with 0.
TEST_F(IrdeskTest, ASecondStartSaysWhereTheFirstCopyRuns) {
  auto irsim = StartIrsim("wait 500\n");
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "the first copy runs";
  auto second = StartIrdesk();
  EXPECT_EQ(second->Wait(5000ms), 0);
  const std::string said = "irdesk: Already running as process " + std::to_string(irdesk->pid()) +
                           ", without a window: its log goes to its standard output.\n";
  EXPECT_EQ(second->Stderr().substr(0, said.size()), said);
  EXPECT_EQ(second->RestOfStdout(), "");
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "");
}

TEST_F(IrdeskTest, ABaudOtherThan4800ShowsTheReceivedCharacters) {
  WriteSettings("[COM]\r\nBaud=9600\r\n");
  // E9 is "\u00e9" in Windows-1252; a press is mere bytes here and shows nothing readable.
  auto irsim = StartIrsim("text Hello, irdesk!\nreport 00 05 0D 0A E9 74 E9\nwait 300\n");
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->ReadLine(), BaudLine(9600));
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Hello, irdesk!\n\u00e9t\u00e9");
}

// Headless, logind's resume starts the receiver again. With logind there before irdesk starts, a
// PrepareForSleep(false) from a connection that does not own logind's name, sent to everyone and
// to irdesk alone, restarts nothing.
TEST_F(IrdeskTest, OnlyLogindsOwnResumeStartsTheReceiverAgain) {
  PrivateBus bus(folder_.path());
  auto logind = bus.StartLogind(Program());
  auto irsim = StartIrsim("wait 1500\n");
  auto irdesk = StartIrdesk(bus.address());
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  ASSERT_TRUE(bus.TellResume(Program(), /*forged=*/true));
  kill(logind->pid(), SIGUSR1);
  ASSERT_TRUE(PrivateBus::Ended(*logind));
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "the receiver starts again";
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "The computer resumed: the receiver starts again.\n");
  EXPECT_EQ(irsim->ReadLine(0ms), std::nullopt) << "two starts: the forged resume started one";
}

// A system bus that goes away and comes back (its daemon restarted) is connected to again:
// logind's resume on the new bus starts the receiver again, once.
TEST_F(IrdeskTest, AfterTheSystemBusRestartsLogindsResumeStillStartsTheReceiver) {
  auto first = std::make_unique<PrivateBus>(folder_.path());
  const std::string address = first->address();
  auto irsim = StartIrsim("wait 6000\n");
  auto irdesk = StartIrdesk(address);
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  first->Stop();
  first.reset();
  std::filesystem::remove(address.substr(std::strlen("unix:path=")));  // the new daemon's socket is a new file
  std::this_thread::sleep_for(300ms);                                  // irdesk has seen the bus go
  PrivateBus again(folder_.path());
  ASSERT_EQ(again.address(), address);
  ASSERT_TRUE(again.TellResume(Program())) << "irdesk did not connect to the bus again";
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "the receiver starts again";
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "The computer resumed: the receiver starts again.\n");
  EXPECT_EQ(irsim->ReadLine(0ms), std::nullopt);
}

// A system bus that is not there (no logind, no bus in a container) is no failure: nothing is said
// and the receiver works.
TEST_F(IrdeskTest, WithoutASystemBusItStartsAndWorksAndSaysNothingOfIt) {
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\n");
  auto irdesk = StartIrdesk("unix:path=" + folder_.path() + "/no_bus_socket");
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\n");
  EXPECT_EQ(irdesk->Stderr(), "");
}

// The CPU time pid has used, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = 0;
  long system = 0;
  for (int i = 3; i < 14; ++i) rest >> field;  // state ... cmajflt
  rest >> user >> system;
  return user + system;
}

// irdesk rests on its system bus connection, as on every other source, and when the bus goes away
// it is not left polling a closed connection; its buttons work throughout.
TEST_F(IrdeskTest, TheSystemBusLeavesIrdeskAtRestWhileThereAndOnceGone) {
  PrivateBus bus(folder_.path());
  auto irsim = StartIrsim(std::string("wait 1500\npress ") + kDefaultCode + "\nwait 300\n");
  auto irdesk = StartIrdesk(bus.address());
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  for (const char* when : {"with the bus", "once the bus went"}) {
    std::this_thread::sleep_for(100ms);
    const long before = CpuTicks(irdesk->pid());
    std::this_thread::sleep_for(400ms);
    EXPECT_LT(CpuTicks(irdesk->pid()) - before, 8) << "busy " << when;
    bus.Stop();
  }
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\n");
}

// The running (not ended) children of pid.
std::vector<pid_t> RunningChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pid && state != 'Z') children.push_back(std::stoi(entry.path().filename().string()));
  }
  return children;
}

// Six presses of a button whose program runs long: four run, the two presses after them are logged
// and start nothing.
TEST_F(IrdeskTest, AButtonsRunActionKeepsAtMostFourProgramsRunning) {
  WriteSettings(std::string("[Codes]\r\nMax=0\r\n0=") + kDefaultCode + ";Up\r\n[Actions]\r\nUp=run sleep 30\r\n");
  std::string script;
  for (int i = 0; i < 6; ++i) script += std::string("press ") + kDefaultCode + "\nwait 200\n";
  auto irsim = StartIrsim(script);
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->Wait(20000ms), 0) << irsim->Stderr();
  EXPECT_TRUE(WaitUntilAsleepInPoll(irdesk->pid()));
  const std::vector<pid_t> running = RunningChildrenOf(irdesk->pid());
  EXPECT_EQ(running.size(), 4u);
  for (pid_t child : running) kill(child, SIGKILL);
  const std::string notRun = "Not started: the button Up has 4 programs running still.\n";
  EXPECT_EQ(StopIrdesk(*irdesk), "Up:0\nUp:0\nUp:0\nUp:0\nUp:0\n" + notRun + "Up:0\n" + notRun);
}

// A Settings.ini that is a FIFO is never opened, by any of start-up's reads (the keys, the
// sections [Actions] and [Server] list, the bytes the settings watch keeps): the program starts on
// the defaults, says why, and the default code acts.
TEST_F(IrdeskTest, ASettingsFileThatIsAFifoHoldsUpNoReadOfStartUp) {
  ASSERT_EQ(mkfifo(Settings().c_str(), 0600), 0);
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\n");
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800)) << "start-up did not reach the receiver";
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\n");
  EXPECT_NE(irdesk->Stderr().find(Settings() + " is not a regular file"), std::string::npos) << irdesk->Stderr();
}

// Arrivals name the receiver \\?\HID#Vid_10c4&Pid_8253#... or, as Windows 7 and later spell it,
// \\?\HID#VID_10C4&PID_8253#...: either restarts reading.
struct Spelling {
  const char* label;
  std::vector<std::string> irsimOptions;
};

void PrintTo(const Spelling& spelling, std::ostream* os) { *os << spelling.label; }

class IrdeskArrivalTest : public IrdeskTest, public testing::WithParamInterface<Spelling> {};

TEST_P(IrdeskArrivalTest, AfterUnplugAndPlugTheNextPressIsRecognised) {
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\nunplug\nwait 500\nplug\n" +
                              "wait 300\npress " + kDefaultCode + "\nwait 300\n",
                          GetParam().irsimOptions);
  auto irdesk = StartIrdesk();
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\nUp:0\n") << "no \" Device not found.\" on the way";
  EXPECT_EQ(irsim->ReadLine(0ms), BaudLine(4800));
  EXPECT_EQ(irsim->ReadLine(0ms), BaudLine(4800)) << "the receiver was started again on arrival";
}

// A link in place of the per-user folder is trusted by neither: irdesk and irsim each say so and
// meet in the next candidate, where the single-instance lock works too.
TEST_F(IrdeskTest, IrdeskAndIrsimPassOverAnUntrustedFolderAndMeetInTheNextOne) {
  TempFolder elsewhere;
  ASSERT_EQ(symlink(elsewhere.path().c_str(), (Runtime() + "/irdesk").c_str()), 0);
  userFolder_ = "irdesk-1";
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\n");
  auto irdesk = StartIrdesk();
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  auto second = StartIrdesk();
  EXPECT_EQ(second->Wait(5000ms), 0) << "a second copy ends at once";
  EXPECT_EQ(second->RestOfStdout(), "");
  EXPECT_EQ(LogAfter(*irsim, *irdesk), "Up:0\n");
  const std::string said = Runtime() + "/irdesk is a symbolic link; using " + Runtime() + "/irdesk-1 instead\n";
  EXPECT_EQ(irsim->Stderr(), "irsim: " + said);
  EXPECT_EQ(irdesk->Stderr(), "irdesk: " + said);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST_P(IrdeskArrivalTest, AReceiverPluggedInAfterTheStartIsUsed) {
  auto irdesk = StartIrdesk();
  // No receiver yet: the program says so, then waits for an arrival.
  EXPECT_TRUE(WaitUntil([&] { return irdesk->RestOfStdout() == " Device not found.\n"; }, 5000ms))
      << irdesk->RestOfStdout();
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\n", GetParam().irsimOptions);
  EXPECT_EQ(LogAfter(*irsim, *irdesk), " Device not found.\nUp:0\n");
}

INSTANTIATE_TEST_SUITE_P(Spellings, IrdeskArrivalTest,
                         testing::Values(Spelling{"MixedCaseIds", {}}, Spelling{"UpperCaseIds", {"--upper-case-ids"}}),
                         [](const testing::TestParamInfo<Spelling>& info) { return info.param.label; });

TEST_F(IrdeskTest, SettingsNamedOnTheCommandLineAreReadFromTheWorkingFolderAndNamedInTheLog) {
  WriteSettings("[COM]\r\nBaud=9600\r\n");  // beside the program: not used
  ASSERT_EQ(mkdir((folder_.path() + "/mine").c_str(), 0700), 0);
  std::ofstream(folder_.path() + "/mine/my.ini", std::ios::binary) << "[Codes]\r\nMax=0\r\n0=0101;Mine\r\n";
  auto irsim = StartIrsim("press 0101\nwait 300\n");
  Process irdesk({Program(), "--settings", "mine/my.ini"},
                 {{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", Runtime()}, {"IRDESK_SIMULATOR", Simulator()}}, folder_.path());
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  EXPECT_EQ(LogAfter(*irsim, irdesk), "Settings: " + folder_.path() + "/mine/my.ini\nMine:0\n");
}

// A named file in a folder that does not exist: said at start-up, and the defaults act.
TEST_F(IrdeskTest, ANamedFileInAFolderThatDoesNotExistIsSaidAtStartUp) {
  auto irsim = StartIrsim(std::string("press ") + kDefaultCode + "\nwait 300\n");
  Process irdesk({Program(), "--settings", "nowhere/my.ini"},
                 {{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", Runtime()}, {"IRDESK_SIMULATOR", Simulator()}}, folder_.path());
  EXPECT_EQ(irsim->ReadLine(), BaudLine(4800));
  const std::string file = folder_.path() + "/nowhere/my.ini";
  EXPECT_EQ(LogAfter(*irsim, irdesk), "Settings: " + file + "\nSettings: the folder of " + file +
                                          " does not exist: irdesk runs on its defaults and can save nothing.\nUp:0\n");
}

// Asked from a terminal, the help and the version come on standard output, and nothing starts.
TEST_F(IrdeskTest, HelpAndVersionAreToldOnStandardOutput) {
  for (const char* option : {"--help", "--version"}) {
    Process irdesk({Program(), option}, {{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", Runtime()}});
    EXPECT_EQ(irdesk.Wait(5000ms), 0) << option << ": " << irdesk.Stderr();
    const std::string out = irdesk.RestOfStdout();
    if (std::string(option) == "--help") {
      EXPECT_EQ(out.rfind("usage: irdesk [--settings FILE] [--learn NAME]\n", 0), 0u) << out;
      EXPECT_NE(out.find("Exit codes: 0 learned"), std::string::npos) << out;
      EXPECT_EQ(out.find('\r'), std::string::npos) << "line feeds only";
    } else {
      EXPECT_EQ(out, "irdesk " IRDESK_VERSION "\n");
    }
  }
  EXPECT_FALSE(Exists(Settings())) << "it did not start";
}

TEST_F(IrdeskTest, AWrongCommandLineEndsWith2AndSaysWhy) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--setings", "x.ini"}, {"--settings"}}) {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    Process irdesk(argv, {{"DISPLAY", ""}, {"XDG_RUNTIME_DIR", Runtime()}});
    EXPECT_EQ(irdesk.Wait(5000ms), 2) << args[0];
    EXPECT_NE(irdesk.Stderr().find("usage: irdesk [--settings FILE]"), std::string::npos) << irdesk.Stderr();
    EXPECT_EQ(irdesk.RestOfStdout(), "") << "it did not start";
  }
  EXPECT_FALSE(Exists(Settings()));
}

}  // namespace
}  // namespace irdesk::e2e
