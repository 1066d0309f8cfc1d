// backend: native
// irdesk's remote-control server side by side with lircd's: the time from the last input of a
// press to its line at the first and at the slowest of N clients, for each program in the same
// run, and the ratio of the two. irdesk runs headless with the default table ("Up") and [Server]
// on a local socket, fed the simulated receiver's 23 reports of a press (sim_receiver.h), timed
// from the last one; lircd 0.10.1 runs with its udp driver and a NEC remote of our own, fed one
// UDP datagram on 127.0.0.1 per frame, timed from that datagram. irdesk's figures come also for
// the report that completes a press alone, the 22 before it read 20 ms earlier; the ratio is of
// the whole press.
//
// The udp driver reads little-endian 16-bit values (here in microseconds: clocktick 1). In 0.10.1
// the high bit of a value marks a space, and a frame is decoded only once a space follows it, so
// each datagram is a space, the frame and the gap after it.
//
// The idle row: what each program costs while nothing happens, the receiver open and silent (the
// udp port for lircd), measured over --idle SECONDS (default 15) after a second to settle: its
// wake-ups a second (how often the scheduler put any of its threads on a CPU) and its CPU time
// scaled to a minute, from /proc/PID/task/*/schedstat. irdesk runs headless and with its window
// (under an Xvfb of the harness's own), and, when sway is installed, headless on a sway headless
// session of its own (tests/e2e/sway_session.sh, a foot window titled "TV" open), sway's own
// figures apart over the same seconds; its one wake-up that must stay is the 100 ms timer's. A
// process of the harness's own that only sleeps in poll() for 100 ms at a time shows what one
// bare wake-up costs on the machine, the floor of that timer; another runs beside each irdesk
// row over the same seconds, and irdesk's CPU a tick above that one's wake-up is printed with it.
// The Windows build (build/win32, when built) runs the same way under Wine through
// scripts/wine-run, with irsim.exe as its receiver: its own figures, and apart from them those of
// the session's wineserver over the same seconds (Wine's work, which Windows does in its kernel).
//
// Before the lines, start-up and memory: the time from the start of the process to its socket
// taking a connection, and the resident memory once it waits, for irdesk with a code table of 100
// and of 32 767 entries (headless, and with its window under an Xvfb of the harness's own when
// Xvfb is installed) and for lircd with its small remote; memory per code entry is the resident
// difference of the two irdesk runs divided by the 32 667 entries between them. The settings file
// is written more than 2 s before each start, so that it reads as a file that has settled. The
// Windows build's figures under Wine follow (no goal: Wine is not Windows).
//
// usage: bench_server_vs_lircd [--presses N] [--clients N] [--idle SECONDS] [--idle-only]
//                              [--starts N] [--no-lines] [--windows PATH | --no-windows]
//                              [--lircd PATH] [--irdesk PATH]
//   --clients defaults to 1 and 64 in turn; PATH of lircd defaults to /usr/sbin/lircd (its side is
//   left out, with a line that says so, when it is missing). --idle 0 leaves the idle row out;
//   --idle-only runs nothing else. --starts: starts of each kind, the best and the median printed
//   (default 5). --no-lines: start-up and memory (and the idle row) only. --windows: the Windows
//   build, whose start, memory and idle row under Wine (scripts/wine-run) are printed too, without
//   a goal (default build/win32/irdesk.exe of the source tree).
#include <arpa/inet.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.h"
#include "bench/sim_receiver.h"
#include "tests/e2e/process.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"
#include "tools/irsim/reports.h"

namespace irdesk::bench {
namespace {

using e2e::Clock;
using namespace std::chrono_literals;

constexpr char kUp[] = "000101110110101100011011110";  // the code table's default entry, "Up"
constexpr uint32_t kNecUp = 0x00FF18E7;

constexpr char kLircdConf[] =
    "begin remote\n"
    "  name  bench\n"
    "  bits  32\n"
    "  flags SPACE_ENC|CONST_LENGTH\n"
    "  eps   30\n"
    "  aeps  100\n"
    "  header 9000 4500\n"
    "  one    560 1690\n"
    "  zero   560 560\n"
    "  ptrail 560\n"
    "  repeat 9000 2250\n"
    "  gap    108000\n"
    "  begin codes\n"
    "    KEY_UP    0x00FF18E7\n"
    "    KEY_DOWN  0x00FF4AB5\n"
    "    KEY_OK    0x00FF38C7\n"
    "  end codes\n"
    "end remote\n";

// One NEC frame of code for the udp driver: the space before it, the frame, the gap after it.
std::vector<uint8_t> NecDatagram(uint32_t code) {
  constexpr uint16_t kSpace = 0x8000;
  std::vector<uint16_t> values = {kSpace | 20000, 9000, kSpace | 4500};
  for (int bit = 31; bit >= 0; --bit) {
    values.push_back(560);
    values.push_back(static_cast<uint16_t>(kSpace | (((code >> bit) & 1) != 0 ? 1690 : 560)));
  }
  values.push_back(560);
  values.push_back(kSpace | 30000);
  std::vector<uint8_t> bytes;
  for (uint16_t value : values) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
  }
  return bytes;
}

struct Figures {
  std::vector<double> firstMs, slowestMs;
  int missed = 0;  // presses whose line did not reach every client
};

// Reading clients of a server's local socket.
class Clients {
 public:
  ~Clients() {
    for (int fd : fds_) close(fd);
  }
  bool Connect(const std::string& path, int count) {
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectToLocalSocket(path);
      if (fd < 0) return false;
      fds_.push_back(fd);
    }
    return true;
  }
  // Drops whatever has come.
  void Drain() {
    char buffer[4096];
    for (int fd : fds_) {
      while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
      }
    }
  }
  // Waits until every client has a line (up to limit after written); adds the first and the last
  // arrival to figures.
  void TakeLine(Clock::time_point written, Figures& figures) {
    std::vector<bool> got(fds_.size(), false);
    size_t lines = 0;
    Clock::time_point first{}, last{};
    std::vector<pollfd> polled;
    const Clock::time_point limit = written + 1s;
    while (lines < got.size() && Clock::now() < limit) {
      polled.clear();
      for (size_t c = 0; c < fds_.size(); ++c) polled.push_back({fds_[c], static_cast<short>(got[c] ? 0 : POLLIN), 0});
      poll(polled.data(), polled.size(), 100);
      const Clock::time_point now = Clock::now();
      for (size_t c = 0; c < fds_.size(); ++c) {
        if (got[c] || (polled[c].revents & POLLIN) == 0) continue;
        char buffer[256];
        ssize_t n = recv(fds_[c], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 && std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) {
          got[c] = true;
          if (++lines == 1) first = now;
          last = now;
        }
      }
    }
    if (lines < got.size()) {
      ++figures.missed;
      return;
    }
    figures.firstMs.push_back(std::chrono::duration<double, std::milli>(first - written).count());
    figures.slowestMs.push_back(std::chrono::duration<double, std::milli>(last - written).count());
  }

 private:
  std::vector<int> fds_;
};

// count presses 20 ms apart after 20 unmeasured ones: press() sends one and returns when its last
// input went out.
Figures Presses(Clients& clients, int count, const std::function<Clock::time_point()>& press,
                const std::function<void()>& between) {
  Figures figures;
  for (int i = 0; i < 20 + count; ++i) {
    const Clock::time_point quiet = Clock::now() + 20ms;
    while (Clock::now() < quiet) {
      between();
      std::this_thread::sleep_for(1ms);
    }
    clients.Drain();
    const Clock::time_point written = press();
    Figures warmUp;
    clients.TakeLine(written, i < 20 ? warmUp : figures);
  }
  return figures;
}

// irdesk run from a copy of its binary in folder, with the simulated receiver served in runtime
// (a folder that exists). Serve() answers the receiver and takes irdesk's output, so that its pipe
// never fills.
class SimulatedIrdesk {
 public:
  // Null, with a line on standard error, when the receiver cannot be served or irdesk has not
  // opened it within 10 s.
  static std::unique_ptr<SimulatedIrdesk> Start(const std::string& binary, const std::string& folder,
                                                const std::string& runtime, std::map<std::string, std::string> env) {
    auto started = std::unique_ptr<SimulatedIrdesk>(new SimulatedIrdesk);
    if (!started->receiver.Listen(runtime)) {
      std::fprintf(stderr, "bench: cannot serve the simulated receiver\n");
      return nullptr;
    }
    const std::string program = folder + "/irdesk";
    std::filesystem::copy_file(binary, program);
    env["XDG_RUNTIME_DIR"] = runtime;
    env["IRDESK_SIMULATOR"] = kReceiverName;
    started->process = std::make_unique<e2e::Process>(std::vector<std::string>{program}, env, folder);
    const Clock::time_point deadline = Clock::now() + 10s;
    while ((!started->receiver.HasReader() || started->receiver.OutputReports() == 0) && Clock::now() < deadline) {
      started->Serve();
      std::this_thread::sleep_for(5ms);
    }
    if (!started->receiver.HasReader()) {
      std::fprintf(stderr, "bench: irdesk did not open the receiver: %s\n", started->process->Stderr().c_str());
      return nullptr;
    }
    return started;
  }

  void Serve() {
    std::vector<pollfd> fds;
    receiver.AddPollFds(fds);
    poll(fds.data(), fds.size(), 0);
    receiver.Serve();
    process->RestOfStdout();
  }

  Receiver receiver;
  std::unique_ptr<e2e::Process> process;

 private:
  SimulatedIrdesk() = default;
};

struct IrdeskFigures {
  Figures whole;       // timed from the last of the 23 reports, sent back to back
  Figures completing;  // the first 22 reports sent 20 ms before the last one
};

std::optional<IrdeskFigures> IrdeskSide(const std::string& irdeskBinary, int readers, int presses) {
  e2e::TempFolder folder;
  const std::string runtime = folder.path() + "/run";
  mkdir(runtime.c_str(), 0700);
  const std::string socketPath = folder.path() + "/lircd";
  std::ofstream(folder.path() + "/Settings.ini", std::ios::binary)
      << "[Server]\r\nSocket=1\r\nPath=" << socketPath << "\r\n";
  const std::unique_ptr<SimulatedIrdesk> irdesk =
      SimulatedIrdesk::Start(irdeskBinary, folder.path(), runtime, {{"DISPLAY", ""}});
  if (!irdesk) return std::nullopt;
  Receiver& receiver = irdesk->receiver;
  const auto serve = [&] { irdesk->Serve(); };
  Clients clients;
  if (!clients.Connect(socketPath, readers)) {
    std::fprintf(stderr, "bench: irdesk did not start serving: %s\n", irdesk->process->Stderr().c_str());
    return std::nullopt;
  }
  const std::vector<irsim::Report> reports = irsim::PressReports(kUp);
  IrdeskFigures figures;
  figures.whole = Presses(
      clients, presses,
      [&] {
        for (const irsim::Report& report : reports) receiver.Send(report);
        return Clock::now();
      },
      serve);
  figures.completing = Presses(
      clients, presses,
      [&] {
        for (size_t r = 0; r + 1 < reports.size(); ++r) receiver.Send(reports[r]);
        const Clock::time_point settled = Clock::now() + 20ms;
        while (Clock::now() < settled) std::this_thread::sleep_for(1ms);
        receiver.Send(reports.back());
        return Clock::now();
      },
      serve);
  return figures;
}

// lircd with the udp driver on port and the remote of kLircdConf, serving socketPath, its files in
// folder (the remote written there before the first start, so that no start is timed with it).
std::unique_ptr<e2e::Process> StartLircd(const std::string& lircd, const std::string& folder, uint16_t port,
                                         const std::string& socketPath) {
  const std::string conf = folder + "/lircd.conf";
  if (access(conf.c_str(), R_OK) != 0) std::ofstream(conf) << kLircdConf;
  return std::make_unique<e2e::Process>(
      std::vector<std::string>{lircd, "--nodaemon", "--driver=udp", "--device=" + std::to_string(port),
                               "--driver-option=clocktick:1", "--output=" + socketPath,
                               "--pidfile=" + folder + "/lircd.pid", "--logfile=" + folder + "/lircd.log", conf},
      std::map<std::string, std::string>{}, folder);
}

std::optional<Figures> LircdSide(const std::string& lircd, int readers, int presses) {
  e2e::TempFolder folder;
  const std::string socketPath = folder.path() + "/lircd.socket";
  const uint16_t port = e2e::FreeLoopbackPort();
  const std::unique_ptr<e2e::Process> daemon = StartLircd(lircd, folder.path(), port, socketPath);
  Clients clients;
  const Clock::time_point deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(socketPath) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(100ms);  // the udp port opens with the socket
  if (!clients.Connect(socketPath, readers)) {
    std::fprintf(stderr, "bench: lircd did not start serving: %s\n", daemon->Stderr().c_str());
    return std::nullopt;
  }
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::vector<uint8_t> frame = NecDatagram(kNecUp);
  Figures figures = Presses(
      clients, presses,
      [&] {
        sendto(udp, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return Clock::now();
      },
      [] {});
  close(udp);
  return figures;
}

// --- Idle --------------------------------------------------------------------------------------

// What the scheduler has counted for a process, over all its threads.
struct SchedCount {
  double cpuSeconds = 0;
  unsigned long long slices = 0;  // times put on a CPU: every wake-up is one
};

SchedCount SchedOf(pid_t pid) {
  SchedCount count;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long ns = 0, waitNs = 0, slices = 0;
    if (schedstat >> ns >> waitNs >> slices) {
      count.cpuSeconds += static_cast<double>(ns) / 1e9;
      count.slices += slices;
    }
  }
  return count;
}

struct IdleCost {
  double wakeupsPerSecond = 0;
  double cpuSecondsPerMinute = 0;
  // A bare 100 ms poll() measured over the same seconds, for irdesk's rows: what a wake-up costs
  // the machine meanwhile.
  std::optional<double> floorCpuSecondsPerMinute;
  double floorWakeupsPerSecond = 0;
};
void PrintIdle(const char* who, const IdleCost& cost);

// Lets the processes settle for a second, then counts the wake-ups and CPU time of each over
// seconds; serve runs every 100 ms meanwhile (it must not make them work).
std::vector<IdleCost> MeasureIdle(const std::vector<pid_t>& pids, int seconds, const std::function<void()>& serve) {
  const auto sleepServing = [&](Clock::duration length) {
    const Clock::time_point end = Clock::now() + length;
    while (Clock::now() < end) {
      serve();
      std::this_thread::sleep_for(std::min<Clock::duration>(100ms, end - Clock::now()));
    }
  };
  sleepServing(1s);
  std::vector<SchedCount> start;
  for (pid_t pid : pids) start.push_back(SchedOf(pid));
  const Clock::time_point from = Clock::now();
  sleepServing(std::chrono::seconds(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
  std::vector<IdleCost> costs;
  for (size_t i = 0; i < pids.size(); ++i) {
    const SchedCount end = SchedOf(pids[i]);
    costs.push_back({static_cast<double>(end.slices - start[i].slices) / elapsed,
                     (end.cpuSeconds - start[i].cpuSeconds) * 60 / elapsed, std::nullopt, 0});
  }
  return costs;
}

IdleCost MeasureIdle(pid_t pid, int seconds, const std::function<void()>& serve) {
  return MeasureIdle(std::vector<pid_t>{pid}, seconds, serve)[0];
}

// The first process whose command line holds every one of words and not "wine-run" (the script's
// shell), 0 when none does.
pid_t FindProcess(const std::vector<std::string>& words) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (cmdline.empty() || cmdline.find("wine-run") != std::string::npos) continue;
    if (std::all_of(words.begin(), words.end(),
                    [&](const std::string& w) { return cmdline.find(w) != std::string::npos; }))
      return static_cast<pid_t>(std::atoi(name.c_str()));
  }
  return 0;
}

// The wineserver of the Wine prefix, 0 when none runs.
pid_t FindWineserver(const std::string& prefix) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("wineserver", 0) != 0) continue;  // wineserver32 too
    std::ifstream file(entry.path() / "environ", std::ios::binary);
    const std::string environ((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (environ.find("WINEPREFIX=" + prefix + std::string(1, '\0')) != std::string::npos)
      return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
  }
  return 0;
}

// The Windows build idle under Wine, with its window; the program's figures, then the
// wineserver's.
int WindowsIdle(const std::string& irdeskExe, int seconds) {
  if (irdeskExe.empty()) return 0;  // --no-windows
  const std::string source = IRDESK_SOURCE_DIR;
  const std::string build = std::filesystem::path(irdeskExe).parent_path().string();
  const std::string irsimExe = build + "/tools/irsim/irsim.exe";
  if (access(irdeskExe.c_str(), R_OK) != 0 || access(irsimExe.c_str(), R_OK) != 0) {
    std::printf("  irdesk.exe under Wine    not run: build the win32 preset first (no %s)\n", irdeskExe.c_str());
    return 0;
  }
  e2e::TempFolder folder;
  const std::string program = folder.path() + "/irdesk.exe";  // a folder without Settings.ini
  std::filesystem::copy_file(irdeskExe, program);
  const std::string script = folder.path() + "/idle.irsim";
  std::ofstream(script) << "wait 600000\n";
  const std::string prefix = build + "/wineprefix";
  const std::string name = "bench-idle-" + std::to_string(getpid());
  const std::map<std::string, std::string> environment = {{"IRDESK_WINEPREFIX", prefix}, {"IRDESK_SIMULATOR", name}};
  const std::string wineRun = source + "/scripts/wine-run";
  e2e::Process irsim({wineRun, irsimExe, "--name", name, script}, environment, folder.path());
  // The session may have to start first; irsim makes its pipe soon after it runs.
  const Clock::time_point irsimDeadline = Clock::now() + 30s;
  while (FindProcess({name, "irsim.exe"}) == 0 && Clock::now() < irsimDeadline) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);
  e2e::Process irdesk({wineRun, program}, environment, folder.path());
  const std::string folderName = std::filesystem::path(folder.path()).filename().string();
  pid_t programPid = 0;
  const Clock::time_point deadline = Clock::now() + 30s;
  while ((programPid = FindProcess({folderName, "irdesk.exe"})) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  // irsim prints the output report (the baud configuration) once the program has opened it.
  const std::optional<std::string> opened = irsim.ReadLine(20000ms);
  const pid_t server = FindWineserver(prefix);
  const pid_t irsimPid = FindProcess({name, "irsim.exe"});
  int result = 0;
  if (programPid == 0 || !opened || server == 0) {
    std::fprintf(stderr, "bench: irdesk.exe under Wine did not open its receiver (process %d, wineserver %d): %s\n",
                 static_cast<int>(programPid), static_cast<int>(server), irdesk.Stderr().c_str());
    result = 1;
  } else {
    const std::vector<IdleCost> costs = MeasureIdle({programPid, server}, seconds, [] {});
    PrintIdle("irdesk.exe under Wine", costs[0]);
    PrintIdle("  its wineserver meanwhile", costs[1]);
  }
  // The Wine processes themselves: ending the scripts' shells would leave them running.
  if (programPid != 0) kill(programPid, SIGKILL);
  if (irsimPid != 0) kill(irsimPid, SIGKILL);
  return result;
}

// A sway headless session of tests/e2e/sway_session.sh in folder (as its unprivileged user when
// run as root), with a foot window titled "TV"; ended with the object.
class SwaySession {
 public:
  explicit SwaySession(const std::string& folder)
      : script_({"/bin/bash", std::string(IRDESK_SOURCE_DIR) + "/tests/e2e/sway_session.sh", folder}, {}) {
    const Clock::time_point deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && !script_.Wait(50ms)) {
      std::ifstream ready(folder + "/session-ready");
      if (ready >> swayPid_ >> tvPid_) return;
    }
    error_ = "the sway session did not start: " + script_.RestOfStdout() + script_.Stderr();
    swayPid_ = 0;
  }
  ~SwaySession() {
    kill(script_.pid(), SIGTERM);  // the script ends sway and the TV
    script_.Wait(10s);
  }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;
  pid_t compositor() const { return swayPid_; }
  const std::string& error() const { return error_; }

 private:
  e2e::Process script_;
  pid_t swayPid_ = 0, tvPid_ = 0;
  std::string error_;
};

// A process that does nothing but sleep 100 ms at a time in poll(); -1 when it cannot start.
pid_t StartBareTimer() {
  const pid_t child = fork();
  if (child == 0) {
    for (;;) poll(nullptr, 0, 100);
  }
  return child;
}

void StopBareTimer(pid_t child) {
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

enum class IdleDesktop { kHeadless, kWindow, kSway };

// irdesk idle with the default table: headless, with its window on an Xvfb of its own, or headless
// on a sway session of its own (whose figures over the same seconds go to compositor).
std::optional<IdleCost> IrdeskIdle(const std::string& irdeskBinary, IdleDesktop desktop, int seconds,
                                   IdleCost* compositor = nullptr) {
  e2e::TempFolder folder;
  std::optional<e2e::Xvfb> xvfb;
  std::optional<SwaySession> sway;
  const bool window = desktop == IdleDesktop::kWindow;
  if (window) {
    xvfb.emplace(folder.path());
    if (!xvfb->started()) {
      std::fprintf(stderr, "bench: %s\n", xvfb->error().c_str());
      return std::nullopt;
    }
  }
  const std::string runtime = folder.path() + "/run";
  if (desktop == IdleDesktop::kSway) {
    sway.emplace(folder.path());  // makes the runtime folder, its user's
    if (sway->compositor() == 0) {
      std::fprintf(stderr, "bench: %s\n", sway->error().c_str());
      return std::nullopt;
    }
  }
  mkdir(runtime.c_str(), 0700);
  const std::unique_ptr<SimulatedIrdesk> irdesk =
      SimulatedIrdesk::Start(irdeskBinary, folder.path(), runtime,
                             {{"DISPLAY", window ? xvfb->display() : ""},
                              {"XAUTHORITY", window ? xvfb->authority() : ""},
                              {"WAYLAND_DISPLAY", sway ? "wayland-1" : ""},
                              {"XDG_CURRENT_DESKTOP", sway ? "sway" : ""}});
  if (!irdesk) return std::nullopt;
  const auto serve = [&] { irdesk->Serve(); };
  // The floor beside irdesk over the same seconds: the machine's load moves both alike.
  const pid_t bare = StartBareTimer();
  std::vector<pid_t> pids{irdesk->process->pid()};
  if (bare > 0) pids.push_back(bare);
  if (sway) pids.push_back(sway->compositor());
  const std::vector<IdleCost> costs = MeasureIdle(pids, seconds, serve);
  if (bare > 0) StopBareTimer(bare);
  IdleCost cost = costs[0];
  if (bare > 0) {
    cost.floorCpuSecondsPerMinute = costs[1].cpuSecondsPerMinute;
    cost.floorWakeupsPerSecond = costs[1].wakeupsPerSecond;
  }
  if (sway && compositor != nullptr) *compositor = costs.back();
  return cost;
}

std::optional<IdleCost> LircdIdle(const std::string& lircd, int seconds) {
  e2e::TempFolder folder;
  const std::string socketPath = folder.path() + "/lircd.socket";
  const std::unique_ptr<e2e::Process> daemon = StartLircd(lircd, folder.path(), e2e::FreeLoopbackPort(), socketPath);
  const Clock::time_point deadline = Clock::now() + 10s;
  while (!std::filesystem::exists(socketPath) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  if (!std::filesystem::exists(socketPath)) {
    std::fprintf(stderr, "bench: lircd did not start serving: %s\n", daemon->Stderr().c_str());
    return std::nullopt;
  }
  return MeasureIdle(daemon->pid(), seconds, [] {});
}

std::optional<IdleCost> BareTimerIdle(int seconds) {
  const pid_t child = StartBareTimer();
  if (child < 0) return std::nullopt;
  const IdleCost cost = MeasureIdle(child, seconds, [] {});
  StopBareTimer(child);
  return cost;
}

void PrintIdle(const char* who, const IdleCost& cost) {
  std::printf("  %-24s %6.1f wake-ups a second  %.4f s CPU a minute", who, cost.wakeupsPerSecond,
              cost.cpuSecondsPerMinute);
  if (cost.wakeupsPerSecond > 0) {
    std::printf("  (%.1f us a wake-up)", cost.cpuSecondsPerMinute / 60 / cost.wakeupsPerSecond * 1e6);
  }
  std::printf("\n");
  // irdesk's own work a tick: its CPU a 100 ms tick (10 a second) less a bare wake-up's beside it.
  if (cost.floorCpuSecondsPerMinute && cost.floorWakeupsPerSecond > 0) {
    const double floorUs = *cost.floorCpuSecondsPerMinute / 60 / cost.floorWakeupsPerSecond * 1e6;
    const double tickUs = cost.cpuSecondsPerMinute / 60 / 10 * 1e6;
    std::printf(
        "  %-24s a bare poll() beside it: %.1f us a wake-up; irdesk above it: %+.1f us a tick (goal: at most 5)\n", "",
        floorUs, tickUs - floorUs);
  }
}

int RunIdle(const std::string& irdesk, const std::string& lircd, const std::string& windows, int seconds) {
  std::printf(
      "idle, nothing happening, %d s each: wake-ups and CPU time (goal for irdesk: only the 100 ms timer's "
      "10 a second; at most 0.005 s a minute headless, 0.02 s with the window)\n",
      seconds);
  if (const std::optional<IdleCost> floor = BareTimerIdle(seconds)) PrintIdle("a bare 100 ms poll()", *floor);
  const std::optional<IdleCost> headless = IrdeskIdle(irdesk, IdleDesktop::kHeadless, seconds);
  if (!headless) return 1;
  PrintIdle("irdesk headless", *headless);
  const std::optional<IdleCost> window = IrdeskIdle(irdesk, IdleDesktop::kWindow, seconds);
  if (!window) return 1;
  PrintIdle("irdesk with the window", *window);
  if (access("/usr/bin/sway", X_OK) != 0) {
    std::printf("  irdesk on sway            not run: sway is not installed (scripts/setup.sh installs it)\n");
  } else {
    IdleCost compositor;
    const std::optional<IdleCost> wayland = IrdeskIdle(irdesk, IdleDesktop::kSway, seconds, &compositor);
    if (!wayland) return 1;
    PrintIdle("irdesk headless on sway", *wayland);
    PrintIdle("  sway meanwhile", compositor);
  }
  if (access(lircd.c_str(), X_OK) != 0) {
    std::printf("  lircd   not run: no lircd at %s\n", lircd.c_str());
    return WindowsIdle(windows, seconds);
  }
  const std::optional<IdleCost> theirs = LircdIdle(lircd, seconds);
  if (!theirs) return 1;
  PrintIdle("lircd", *theirs);
  std::printf("  irdesk - lircd, CPU a minute: headless %+.4f s, with the window %+.4f s\n",
              headless->cpuSecondsPerMinute - theirs->cpuSecondsPerMinute,
              window->cpuSecondsPerMinute - theirs->cpuSecondsPerMinute);
  return WindowsIdle(windows, seconds);
}

void PrintRow(const char* who, const char* where, const std::vector<double>& values, int missed) {
  std::printf("  %-7s %-16s p50 %.3f ms  p99 %.3f ms  (%zu presses, %d without every line)\n", who, where,
              Percentile(values, 50), Percentile(values, 99), values.size(), missed);
}

// --- Start-up and memory ---------------------------------------------------------------------------

// The code of entry i: 27 symbols, distinct for every i, like a remote's codes.
std::string CodeOf(int i) {
  std::string bits = "000101110110";
  for (int k = 14; k >= 0; --k) bits.push_back(((i >> k) & 1) != 0 ? '1' : '0');
  return bits;
}

// A Settings.ini with a table of entries buttons "B0", "B1", ... and the [Server] lines server.
std::string TableSettings(int entries, const std::string& server) {
  std::string text = "[Codes]\r\nShowNotMatching=0\r\nMax=" + std::to_string(entries - 1) + "\r\n";
  for (int i = 0; i < entries; ++i) text += std::to_string(i) + "=" + CodeOf(i) + ";B" + std::to_string(i) + "\r\n";
  return text + "[COM]\r\nBaud=4800\r\n[Server]\r\n" + server;
}

std::string LocalSocketServer(const std::string& socketPath) { return "Socket=1\r\nPath=" + socketPath + "\r\n"; }

int ConnectToLoopbackPort(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// The resident set of pid in KiB (VmRSS), or -1.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

struct StartFigures {
  std::vector<double> seconds;  // process start -> the socket takes a connection
  std::vector<double> residentKiB;
};

// How one start is made and looked at.
struct StartKind {
  std::function<std::unique_ptr<e2e::Process>()> start;
  std::function<int()> connect;         // a connection to its socket, or -1
  std::function<long(pid_t)> resident;  // KiB of the program started as pid, once it rests; -1
  std::chrono::seconds limit = 10s;
};

// Starts kind.start() until its socket takes a connection, then lets it rest; adds the time and
// the resident memory to figures. False when it did not serve within the limit.
bool TimeOneStart(const StartKind& kind, StartFigures& figures) {
  const Clock::time_point began = Clock::now();
  std::unique_ptr<e2e::Process> process = kind.start();
  int fd = -1;
  while (process->started() && Clock::now() < began + kind.limit) {
    fd = kind.connect();
    if (fd >= 0) break;
    std::this_thread::sleep_for(200us);
  }
  const Clock::time_point ready = Clock::now();
  const long resident = fd >= 0 ? kind.resident(process->pid()) : -1;
  if (fd >= 0) close(fd);
  // A signal that wine-run passes on (a kill would leave the Windows program running).
  kill(process->pid(), SIGTERM);
  process->Wait(30s);
  if (fd < 0 || resident < 0) {
    std::fprintf(stderr, "bench: the program did not serve: %s\n", process->Stderr().c_str());
    return false;
  }
  figures.seconds.push_back(std::chrono::duration<double>(ready - began).count());
  figures.residentKiB.push_back(static_cast<double>(resident));
  return true;
}

// What a Linux program holds once it has started and waits (the receiver found or not).
long RestingResident(pid_t pid) {
  std::this_thread::sleep_for(300ms);
  e2e::WaitUntilAsleepInPoll(pid, 2000ms);
  return ResidentKiB(pid);
}

// irdesk with a table of entries, headless (display empty) or on display.
std::optional<StartFigures> IrdeskStarts(const std::string& irdeskBinary, int entries, int starts,
                                         const e2e::Xvfb* display) {
  e2e::TempFolder folder;
  const std::string runtime = folder.path() + "/run";
  mkdir(runtime.c_str(), 0700);
  const std::string program = folder.path() + "/irdesk";
  std::filesystem::copy_file(irdeskBinary, program);
  const std::string socketPath = folder.path() + "/lircd";
  std::ofstream(folder.path() + "/Settings.ini", std::ios::binary)
      << TableSettings(entries, LocalSocketServer(socketPath));
  std::this_thread::sleep_for(2100ms);  // a file that has settled, as at any start but the first after a save
  std::map<std::string, std::string> env = {
      {"DISPLAY", ""}, {"XDG_RUNTIME_DIR", runtime}, {"IRDESK_SIMULATOR", kReceiverName}};
  if (display != nullptr) {
    env["DISPLAY"] = display->display();
    env["XAUTHORITY"] = display->authority();
  }
  StartFigures figures;
  for (int i = 0; i < starts; ++i) {
    const auto start = [&] {
      return std::make_unique<e2e::Process>(std::vector<std::string>{program}, env, folder.path());
    };
    if (!TimeOneStart({start, [&] { return ConnectToLocalSocket(socketPath); }, RestingResident}, figures)) {
      return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::remove(socketPath, ignored);
  }
  return figures;
}

std::optional<StartFigures> LircdStarts(const std::string& lircd, int starts) {
  e2e::TempFolder folder;
  const std::string socketPath = folder.path() + "/lircd.socket";
  std::ofstream(folder.path() + "/lircd.conf") << kLircdConf;
  StartFigures figures;
  for (int i = 0; i < starts; ++i) {
    const uint16_t port = e2e::FreeLoopbackPort();
    const auto start = [&] { return StartLircd(lircd, folder.path(), port, socketPath); };
    if (!TimeOneStart({start, [&] { return ConnectToLocalSocket(socketPath); }, RestingResident}, figures)) {
      return std::nullopt;
    }
    std::error_code ignored;
    std::filesystem::remove(socketPath, ignored);
  }
  return figures;
}

// The Windows build under Wine (scripts/wine-run, the build's own prefix), serving a port of
// 127.0.0.1: the same figures, for the Windows program's own process.
std::optional<StartFigures> WineStarts(const std::string& exe, int entries, int starts) {
  e2e::TempFolder folder;
  const std::string program = folder.path() + "/irdesk.exe";
  std::filesystem::copy_file(exe, program);
  const uint16_t port = e2e::FreeLoopbackPort();
  std::ofstream(folder.path() + "/Settings.ini", std::ios::binary)
      << TableSettings(entries, "Tcp=" + std::to_string(port) + "\r\n");
  std::this_thread::sleep_for(2100ms);
  const std::string prefix = std::filesystem::path(exe).parent_path().string() + "/wineprefix";
  const std::map<std::string, std::string> env = {{"IRDESK_WINEPREFIX", prefix}, {"IRDESK_SIMULATOR", kReceiverName}};
  // The process whose command line is the program's path: the Windows program itself.
  const auto resident = [&](pid_t) -> long {
    std::this_thread::sleep_for(1s);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string first;
      std::getline(cmdline, first, '\0');
      if (first == program) return ResidentKiB(std::atoi(entry.path().filename().c_str()));
    }
    return -1;
  };
  StartFigures figures;
  for (int i = 0; i < starts; ++i) {
    const StartKind kind = {
        [&] {
          return std::make_unique<e2e::Process>(
              std::vector<std::string>{std::string(IRDESK_SOURCE_DIR) + "/scripts/wine-run", program}, env,
              folder.path());
        },
        [&] { return ConnectToLoopbackPort(port); }, resident, 120s};
    if (!TimeOneStart(kind, figures)) return std::nullopt;
  }
  return figures;
}

void PrintStarts(const char* who, const StartFigures& figures) {
  std::printf("  %-34s start -> socket ready best %.4f s, median %.4f s; resident %.1f MiB\n", who,
              Percentile(figures.seconds, 0), Percentile(figures.seconds, 50),
              Percentile(figures.residentKiB, 50) / 1024);
}

constexpr int kSmallTable = 100;
constexpr int kLargeTable = 32767;

// One kind of irdesk run (headless or with the window): both tables, and memory per entry.
// Returns the figures of the large table.
std::optional<StartFigures> IrdeskStartRows(const std::string& irdesk, int starts, const e2e::Xvfb* display,
                                            const char* kind) {
  const std::optional<StartFigures> small = IrdeskStarts(irdesk, kSmallTable, starts, display);
  std::optional<StartFigures> large = IrdeskStarts(irdesk, kLargeTable, starts, display);
  if (!small || !large) return std::nullopt;
  const std::string smallName = std::string("irdesk, ") + kind + ", 100 entries";
  const std::string largeName = std::string("irdesk, ") + kind + ", 32 767 entries";
  PrintStarts(smallName.c_str(), *small);
  PrintStarts(largeName.c_str(), *large);
  const double perEntry =
      (Percentile(large->residentKiB, 50) - Percentile(small->residentKiB, 50)) * 1024 / (kLargeTable - kSmallTable);
  std::printf("  irdesk, %s: memory per code entry %.0f B (goal at most 100 B)\n", kind, perEntry);
  return large;
}

// The Windows build's figures beside the Linux ones: no goal, but a regression shows.
void WineRows(const std::string& exe, int starts) {
  if (access(exe.c_str(), R_OK) != 0) {
    std::printf("  Windows build under Wine: not run: no %s (cmake --build --preset win32)\n", exe.c_str());
    return;
  }
  // The first call may make the build's Wine prefix: one start unmeasured.
  (void)WineStarts(exe, kSmallTable, 1);
  const std::optional<StartFigures> small = WineStarts(exe, kSmallTable, starts);
  const std::optional<StartFigures> large = small ? WineStarts(exe, kLargeTable, starts) : std::nullopt;
  if (!small || !large) {
    std::printf("  Windows build under Wine: did not serve\n");
    return;
  }
  PrintStarts("irdesk.exe under Wine, 100 entries", *small);
  PrintStarts("irdesk.exe under Wine, 32 767", *large);
  std::printf(
      "  irdesk.exe under Wine: memory per code entry %.0f B (no goal: Wine is not Windows)\n",
      (Percentile(large->residentKiB, 50) - Percentile(small->residentKiB, 50)) * 1024 / (kLargeTable - kSmallTable));
}

int StartRows(const std::string& irdesk, const std::string& lircd, const std::string& windows, int starts) {
  std::printf("start-up and memory (%d starts of each):\n", starts);
  const std::optional<StartFigures> headless = IrdeskStartRows(irdesk, starts, nullptr, "headless");
  if (!headless) return 1;
  e2e::TempFolder displayFolder;
  e2e::Xvfb xvfb(displayFolder.path());
  if (xvfb.started()) {
    // A client of the display throughout, as a desktop always has (its window manager, its
    // panel): an X server that loses its last client resets, and the next start would wait for
    // that reset (15 ms on Xvfb) in its connect.
    const e2e::XConnection desktop(xvfb);
    if (!IrdeskStartRows(irdesk, starts, &xvfb, "window")) return 1;
  } else {
    std::printf("  irdesk with its window: not run: %s\n", xvfb.error().c_str());
  }
  if (!windows.empty()) WineRows(windows, starts);
  if (access(lircd.c_str(), X_OK) != 0) {
    std::printf("  lircd   not run: no lircd at %s\n", lircd.c_str());
    return 0;
  }
  const std::optional<StartFigures> theirs = LircdStarts(lircd, starts);
  if (!theirs) return 1;
  PrintStarts("lircd, a remote of 3 buttons", *theirs);
  std::printf("  irdesk headless with 32 767 entries / lircd: start %.2f, resident %.2f\n",
              Percentile(headless->seconds, 50) / Percentile(theirs->seconds, 50),
              Percentile(headless->residentKiB, 50) / Percentile(theirs->residentKiB, 50));
  return 0;
}

int Run(const std::string& irdesk, const std::string& lircd, int readers, int presses) {
  std::printf("%d reading client%s, presses 20 ms apart: last input -> line at the client\n", readers,
              readers == 1 ? "" : "s");
  std::optional<IrdeskFigures> irdeskFigures = IrdeskSide(irdesk, readers, presses);
  if (!irdeskFigures || irdeskFigures->whole.firstMs.empty() || irdeskFigures->completing.firstMs.empty()) return 1;
  const Figures* ours = &irdeskFigures->whole;
  PrintRow("irdesk", "first client", ours->firstMs, ours->missed);
  PrintRow("irdesk", "slowest client", ours->slowestMs, ours->missed);
  std::printf("  irdesk, the completing report alone (the first 22 read 20 ms before):\n");
  PrintRow("irdesk", "first client", irdeskFigures->completing.firstMs, irdeskFigures->completing.missed);
  PrintRow("irdesk", "slowest client", irdeskFigures->completing.slowestMs, irdeskFigures->completing.missed);
  if (access(lircd.c_str(), X_OK) != 0) {
    std::printf("  lircd   not run: no lircd at %s\n", lircd.c_str());
    return 0;
  }
  std::optional<Figures> theirs = LircdSide(lircd, readers, presses);
  if (!theirs || theirs->firstMs.empty()) {
    std::printf("  lircd   gave no lines\n");
    return 1;
  }
  PrintRow("lircd", "first client", theirs->firstMs, theirs->missed);
  PrintRow("lircd", "slowest client", theirs->slowestMs, theirs->missed);
  const auto ratio = [](const std::vector<double>& a, const std::vector<double>& b, double p) {
    return Percentile(a, p) / Percentile(b, p);
  };
  std::printf("  irdesk / lircd: first client p50 %.2f, p99 %.2f; slowest client p50 %.2f, p99 %.2f\n",
              ratio(ours->firstMs, theirs->firstMs, 50), ratio(ours->firstMs, theirs->firstMs, 99),
              ratio(ours->slowestMs, theirs->slowestMs, 50), ratio(ours->slowestMs, theirs->slowestMs, 99));
  return 0;
}

}  // namespace
}  // namespace irdesk::bench

int main(int argc, char** argv) {
  int presses = 500, idleSeconds = 15, starts = 5;
  bool idleOnly = false, lines = true;
  std::string windows = std::string(IRDESK_SOURCE_DIR) + "/build/win32/irdesk.exe";
  std::vector<int> clientCounts = {1, 64};
  std::string lircd = "/usr/sbin/lircd";
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::string irdesk = (self.parent_path().parent_path() / "irdesk").string();
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--idle-only") {
      idleOnly = true;
      --i;  // takes no value
    } else if (i + 1 < argc && option == "--idle") {
      idleSeconds = std::max(0, std::atoi(argv[i + 1]));
    } else if (i + 1 < argc && option == "--presses") {
      presses = std::max(1, std::atoi(argv[i + 1]));
    } else if (i + 1 < argc && option == "--clients") {
      clientCounts = {std::clamp(std::atoi(argv[i + 1]), 1, 64)};
    } else if (i + 1 < argc && option == "--lircd") {
      lircd = argv[i + 1];
    } else if (i + 1 < argc && option == "--irdesk") {
      irdesk = argv[i + 1];
    } else if (i + 1 < argc && option == "--starts") {
      starts = std::max(1, std::atoi(argv[i + 1]));
    } else if (i + 1 < argc && option == "--windows") {
      windows = argv[i + 1];
    } else if (option == "--no-windows") {
      windows.clear();
      --i;  // no value
    } else if (option == "--no-lines") {
      lines = false;
      --i;  // takes no value
    } else {
      std::fprintf(stderr,
                   "usage: %s [--presses N] [--clients N] [--idle SECONDS] [--idle-only] [--starts N] [--no-lines] "
                   "[--windows PATH | --no-windows] [--lircd PATH] [--irdesk PATH]\n",
                   argv[0]);
      return 2;
    }
  }
  if (access(irdesk.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: no irdesk at %s (build the irdesk target, or pass --irdesk)\n", irdesk.c_str());
    return 2;
  }
  int result = idleOnly ? 0 : irdesk::bench::StartRows(irdesk, lircd, windows, starts);
  if (!idleOnly && lines) {
    for (int readers : clientCounts) {
      if (result == 0) result = irdesk::bench::Run(irdesk, lircd, readers, presses);
    }
  }
  if (result == 0 && idleSeconds > 0) result = irdesk::bench::RunIdle(irdesk, lircd, windows, std::max(1, idleSeconds));
  return result;
}
