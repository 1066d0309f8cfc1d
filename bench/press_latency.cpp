// backend: native
// The real Linux irdesk under an Xvfb of its own: how long a button press takes from the receiver
// writing the last report of the press to the window titled "TV" receiving the key press, for
// each delivery of the key: posted (XSendEvent, the built-in "Up"), focus (an [Actions] section
// "Up=key Up, focus": the window brought to the front, then XTest, target p99 below 1 ms too) and
// map (posted as the first, with a program's section to match and another button timed: the
// window in front looked up at every press, what that adds being the difference to post); and
// what the program costs while it waits: resident memory and CPU time over an idle minute with
// its timers running. A harness, not a Google Benchmark: it prints the figures and the targets
// (p99 below 1 ms; below 10 MB; below 0.1 s of CPU time per idle minute).
//
// The harness is the receiver itself: it serves the simulated receiver's socket the way irsim
// does (platform/common/irsim_protocol.h) and sends the reports of each press, so that it knows to
// the microsecond when the last one has been written. It is also the "TV" window, on one thread,
// so both instants come from the same clock.
//
// With --clients N, the program also serves the remote-control protocol ([Server] Socket=1) to N
// clients of the harness that read every line, and the figures include the time from the last
// report to the press's line at the first client and at the slowest one (target p99 below 1 ms);
// --stuck M adds M clients that never read.
//
// usage: bench_press_latency [--presses N] [--idle SECONDS] [--clients N] [--stuck M]
//                            [--delivery post|focus|map|both|all] [--window-manager] [--irdesk PATH]
//                            [--windows PATH | --no-windows]
//   --window-manager runs openbox on the display, so that the window in front is the window
//   manager's (what the map delivery looks up then reads the window's title and process).
//   PATH defaults to the irdesk next to the build folder's bench/ (build the irdesk target first).
//   --windows: the Windows build's harness of the posted key's latency, run under Wine through
//   scripts/wine-run after the Linux figures so that one run prints both (default
//   build/win32/bench/bench_press_latency_win32.exe of the source tree; bench/press_latency_win32.cpp
//   says what it measures). Wine is not Windows: its figures have no target.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/process.h"
#include "tests/support/child_process.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"
#include "tests/e2e/x11_window_manager.h"
#include "bench/percentile.h"
#include "bench/sim_receiver.h"
#include "tools/irsim/reports.h"

namespace irdesk::bench {
namespace {

using e2e::Clock;
using namespace std::chrono_literals;

constexpr char kUp[] = "000101110110101100011011110";  // the code table's default entry, "Up"

// The window titled "TV", on the harness's own connection: it only needs to see key presses.
class Tv {
 public:
  explicit Tv(e2e::XConnection& connection) : display_(connection.display()) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask;
    window_ = XCreateWindow(display_, connection.root(), 700, 100, 320, 240, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attributes);
    XStoreName(display_, window_, "TV");
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  int Fd() const { return ConnectionNumber(display_); }
  // Takes every queued event; counts key presses and releases that reached the window.
  void Take(int& presses, int& releases) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && event.xkey.window == window_) ++presses;
      if (event.type == KeyRelease && event.xkey.window == window_) ++releases;
    }
  }

 private:
  Display* display_;
  Window window_ = 0;
};

// One wait for anything: the receiver's sockets and the display.
void PollAll(Receiver& receiver, Tv& tv, int timeoutMs) {
  std::vector<pollfd> fds{{tv.Fd(), POLLIN, 0}};
  receiver.AddPollFds(fds);
  poll(fds.data(), fds.size(), timeoutMs);
  receiver.Serve();
}

struct ProcessCost {
  double cpuSeconds = 0;  // user + system, all threads, from the scheduler's nanosecond count
  long rssKb = 0;         // VmRSS
  long peakRssKb = 0;     // VmHWM
};

ProcessCost CostOf(pid_t pid) {
  ProcessCost cost;
  std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", ignored)) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (schedstat >> ns) cost.cpuSeconds += static_cast<double>(ns) / 1e9;
  }
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) cost.rssKb = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) cost.peakRssKb = std::atol(line.c_str() + 6);
  }
  return cost;
}

struct Series {
  std::vector<double> latenciesMs;
  std::vector<double> firstLineMs;    // to the line at the first client
  std::vector<double> slowestLineMs;  // to the line at the last client that got it
  int lost = 0;
  int linesLost = 0;
};

// Clients of the program's remote-control socket.
struct Clients {
  std::vector<int> reading;
  std::vector<int> stuck;  // connected, never read
  ~Clients() {
    for (int fd : reading) close(fd);
    for (int fd : stuck) close(fd);
  }
  bool Connect(const std::string& path, int readers, int stuckOnes) {
    for (int i = 0; i < readers + stuckOnes; ++i) {
      const int fd = ConnectToLocalSocket(path);
      if (fd < 0) return false;
      (i < readers ? reading : stuck).push_back(fd);
    }
    return true;
  }
};

// `count` presses of "Up" after `warmUp` unmeasured ones; each waits for the key release, then
// gapMs more, before the next. With settleMs > 0 the press's last report is written that long
// after the others.
Series Presses(Receiver& receiver, Tv& tv, e2e::XConnection& connection, Clients& clients, int warmUp, int count,
               int gapMs, int settleMs) {
  const std::vector<irsim::Report> press = irsim::PressReports(kUp);
  Series series;
  for (int i = 0; i < warmUp + count; ++i) {
    int keyPresses = 0, keyReleases = 0;
    Clock::time_point quiet = Clock::now() + std::chrono::milliseconds(gapMs);
    while (Clock::now() < quiet) PollAll(receiver, tv, 1);
    for (size_t r = 0; r + 1 < press.size(); ++r) receiver.Send(press[r]);
    if (settleMs > 0) {
      Clock::time_point settled = Clock::now() + std::chrono::milliseconds(settleMs);
      while (Clock::now() < settled) PollAll(receiver, tv, 1);
    }
    receiver.Send(press.back());
    Clock::time_point written = Clock::now();
    Clock::time_point received{};
    Clock::time_point limit = written + 2s;
    // Each reading client gets one line per press; it counts once its line feed has come.
    std::vector<bool> got(clients.reading.size(), false);
    size_t lines = 0;
    Clock::time_point firstLine{}, lastLine{};
    std::vector<pollfd> fds;
    while ((keyReleases == 0 || lines < got.size()) && Clock::now() < limit) {
      fds.assign(1, {tv.Fd(), POLLIN, 0});
      for (size_t c = 0; c < got.size(); ++c)
        fds.push_back({clients.reading[c], static_cast<short>(got[c] ? 0 : POLLIN), 0});
      if (XPending(connection.display()) == 0) poll(fds.data(), fds.size(), 100);
      const Clock::time_point now = Clock::now();
      for (size_t c = 0; c < got.size(); ++c) {
        if (got[c] || (fds[c + 1].revents & POLLIN) == 0) continue;
        char buffer[256];
        ssize_t n = recv(clients.reading[c], buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 && std::memchr(buffer, '\n', static_cast<size_t>(n)) != nullptr) {
          got[c] = true;
          if (++lines == 1) firstLine = now;
          lastLine = now;
        }
      }
      int before = keyPresses;
      tv.Take(keyPresses, keyReleases);
      if (before == 0 && keyPresses > 0) received = now;
    }
    receiver.Serve();
    if (keyPresses == 0) {
      ++series.lost;
    } else if (i >= warmUp) {
      series.latenciesMs.push_back(std::chrono::duration<double, std::milli>(received - written).count());
    }
    if (i >= warmUp && !got.empty()) {
      if (lines < got.size()) {
        ++series.linesLost;
      } else {
        series.firstLineMs.push_back(std::chrono::duration<double, std::milli>(firstLine - written).count());
        series.slowestLineMs.push_back(std::chrono::duration<double, std::milli>(lastLine - written).count());
      }
    }
  }
  return series;
}

void PrintFigures(const std::vector<double>& values, bool target) {
  double mean = 0;
  for (double value : values) mean += value;
  mean /= static_cast<double>(values.size());
  double p99 = Percentile(values, 99);
  std::printf("  p50 %.3f ms  p99 %.3f ms  max %.3f ms  mean %.3f ms", Percentile(values, 50), p99,
              Percentile(values, 100), mean);
  if (target) std::printf("   target p99 < 1 ms: %s", p99 < 1.0 ? "met" : "MISSED");
  std::printf("\n");
}

void Print(const char* title, const Series& series, bool target) {
  if (series.latenciesMs.empty()) {
    std::printf("%s: no key press arrived (%d lost)\n", title, series.lost);
    return;
  }
  std::printf("%s (%zu presses, %d lost):\n", title, series.latenciesMs.size(), series.lost);
  PrintFigures(series.latenciesMs, target);
  if (!series.firstLineMs.empty()) {
    std::printf("  last report written -> its line at the first client (%d presses without every line):\n",
                series.linesLost);
    PrintFigures(series.firstLineMs, target);
    std::printf("  last report written -> its line at the slowest client:\n");
    PrintFigures(series.slowestLineMs, target);
  }
}

// The [Actions] section of each delivery: none for the built-in "Up" (posted), one for focus.
struct DeliveryRun {
  const char* name;
  const char* actions;
};
constexpr DeliveryRun kPost{"post", ""};
constexpr DeliveryRun kFocus{"focus", "[Actions]\r\nUp=key Up, focus\r\n"};
// "Up" posted as the built-in action, with a table that times another button and a program's
// section that the window in front never matches: every press looks the window in front up, and
// what that lookup adds is the difference to "post".
constexpr DeliveryRun kMap{"map",
                           "[Actions]\r\nDown:hold=key X\r\nDown:double=key Y\r\n"
                           "[Actions.other]\r\nTitle=No window has this title\r\nUp=key Down\r\n"};

int Run(int presses, int idleSeconds, int readers, int stuck, bool windowManager, const std::string& irdeskBinary,
        const DeliveryRun& delivery) {
  e2e::TempFolder folder;
  e2e::Xvfb xvfb(folder.path());
  if (!xvfb.started()) {
    std::fprintf(stderr, "bench: %s\n", xvfb.error().c_str());
    return 1;
  }
  // With a window manager the window in front is its _NET_ACTIVE_WINDOW, read with the window's
  // title and process; without one, the window with the input focus.
  std::unique_ptr<e2e::WindowManager> manager;
  if (windowManager) {
    manager = std::make_unique<e2e::WindowManager>(xvfb, folder.path());
    if (!manager->started()) {
      std::fprintf(stderr, "bench: %s\n", manager->error().c_str());
      return 1;
    }
  }
  e2e::XConnection connection(xvfb);
  Tv tv(connection);
  std::string runtime = folder.path() + "/run";
  mkdir(runtime.c_str(), 0700);
  Receiver receiver;
  if (!receiver.Listen(runtime)) {
    std::fprintf(stderr, "bench: cannot serve the simulated receiver\n");
    return 1;
  }
  std::string program = folder.path() + "/irdesk";
  std::filesystem::copy_file(irdeskBinary, program);
  // No Settings.ini: the default table, whose one entry is "Up". No button here powers off. With
  // clients, [Server], which leaves the table as it is; for focus, the section that delivers "Up" so.
  const std::string socketPath = folder.path() + "/lircd";
  std::string settings = delivery.actions;
  if (readers + stuck > 0) settings += "[Server]\r\nSocket=1\r\nPath=" + socketPath + "\r\n";
  if (!settings.empty()) std::ofstream(folder.path() + "/Settings.ini", std::ios::binary) << settings;
  e2e::Process irdesk({program},
                      {{"DISPLAY", xvfb.display()},
                       {"XAUTHORITY", xvfb.authority()},
                       {"XDG_RUNTIME_DIR", runtime},
                       {"IRDESK_SIMULATOR", kReceiverName}},
                      folder.path());
  Clock::time_point deadline = Clock::now() + 10s;
  while ((!receiver.HasReader() || receiver.OutputReports() == 0) && Clock::now() < deadline) {
    PollAll(receiver, tv, 10);
  }
  if (!receiver.HasReader()) {
    std::fprintf(stderr, "bench: irdesk did not open the receiver: %s\n", irdesk.Stderr().c_str());
    return 1;
  }
  Clients clients;
  if (readers + stuck > 0) {
    if (!clients.Connect(socketPath, readers, stuck)) {
      std::fprintf(stderr, "bench: cannot connect %d clients to %s\n", readers + stuck, socketPath.c_str());
      return 1;
    }
    std::printf("serving %d reading clients and %d that never read\n", readers, stuck);
    Clock::time_point settle = Clock::now() + 300ms;  // the program accepts them
    while (Clock::now() < settle) PollAll(receiver, tv, 10);
  }

  std::printf("delivery %s%s:\n", delivery.name, windowManager ? ", under openbox" : "");
  // Presses 20 ms apart: a remote sends a frame every 108 ms at most, so a press never finds the
  // program still busy with the one before (painting its log line).
  Series full = Presses(receiver, tv, connection, clients, 20, presses, 20, 0);
  if (full.latenciesMs.empty()) {
    std::fprintf(stderr, "bench: no key press reached the TV window\n");
    return 1;
  }
  Print("press latency, last report written -> KeyPress at \"TV\", presses 20 ms apart", full, true);
  // Back to back, faster than any remote: each press also waits for the program to finish the
  // previous one's log line.
  Series packed = Presses(receiver, tv, connection, clients, 0, std::max(1, presses / 5), 0, 0);
  Print("  back to back (each press sent as the previous key release arrives)", packed, false);
  // The press's first 22 reports taken in beforehand: the cost of the report that completes the
  // code (lookup, log, the window search and the delivery) alone.
  Series last = Presses(receiver, tv, connection, clients, 0, std::max(1, presses / 5), 20, 20);
  Print("  the completing report alone (the first 22 reports of each press read 20 ms before)", last, false);
  if (idleSeconds == 0) return 0;

  // Idle: the receiver open and silent, the 100 ms timer and the window watch running.
  ProcessCost start = CostOf(irdesk.pid());
  Clock::time_point idleEnd = Clock::now() + std::chrono::seconds(idleSeconds);
  while (Clock::now() < idleEnd) {
    PollAll(receiver, tv, 100);
    int ignoredPresses = 0, ignoredReleases = 0;
    tv.Take(ignoredPresses, ignoredReleases);
  }
  ProcessCost end = CostOf(irdesk.pid());
  double cpu = end.cpuSeconds - start.cpuSeconds;
  double cpuPerMinute = idleSeconds > 0 ? cpu * 60.0 / idleSeconds : 0;
  std::printf("idle %d s: CPU %.4f s (%.4f s a minute; target < 0.1 s: %s)\n", idleSeconds, cpu, cpuPerMinute,
              cpuPerMinute < 0.1 ? "met" : "MISSED");
  std::printf("  resident memory %.1f MB, peak %.1f MB (target < 10 MB: %s)\n", end.rssKb / 1024.0,
              end.peakRssKb / 1024.0, end.rssKb < 10 * 1024 ? "met" : "MISSED");
  return 0;
}

// The Windows build's harness under Wine, with presses presses; false when it did not measure.
bool RunWindowsHarness(const std::string& program, int presses) {
  if (!std::filesystem::exists(program)) {
    std::printf(
        "press latency, Windows build under Wine: not measured: %s is not built (cmake --build --preset win32)\n",
        program.c_str());
    return false;
  }
  std::fflush(stdout);
  test_support::ChildProcess wine(std::string(IRDESK_SOURCE_DIR) + "/scripts/wine-run",
                                  {program, "--presses", std::to_string(presses)});
  if (!wine.started()) {
    std::printf("press latency, Windows build under Wine: not measured: scripts/wine-run did not start\n");
    return false;
  }
  const std::optional<int> exit = wine.Wait(std::chrono::minutes(10));
  for (const std::string& line : wine.OutputLines()) std::printf("%s\n", line.c_str());
  if (!exit) std::printf("press latency, Windows build under Wine: did not end within 10 minutes\n");
  return exit && *exit == 0;
}

}  // namespace
}  // namespace irdesk::bench

int main(int argc, char** argv) {
  int presses = 1000, idle = 60, readers = 0, stuck = 0;
  bool windowManager = false;
  bool windows = true;
  std::string windowsHarness = std::string(IRDESK_SOURCE_DIR) + "/build/win32/bench/bench_press_latency_win32.exe";
  std::string delivery = "all";
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
  std::string irdesk = (self.parent_path().parent_path() / "irdesk").string();
  for (int i = 1; i < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--window-manager" || option == "--no-windows") {
      if (option == "--window-manager") windowManager = true;
      if (option == "--no-windows") windows = false;
      --i;  // takes no value
    } else if (i + 1 >= argc) {
      option.clear();  // a value is missing: the usage
    }
    if (option == "--window-manager" || option == "--no-windows") {
    } else if (option == "--presses") {
      presses = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--idle") {
      idle = std::max(0, std::atoi(argv[i + 1]));
    } else if (option == "--clients") {
      readers = std::max(0, std::atoi(argv[i + 1]));
    } else if (option == "--stuck") {
      stuck = std::max(0, std::atoi(argv[i + 1]));
    } else if (option == "--delivery") {
      delivery = argv[i + 1];
    } else if (option == "--irdesk") {
      irdesk = argv[i + 1];
    } else if (option == "--windows") {
      windowsHarness = argv[i + 1];
    } else {
      std::fprintf(
          stderr,
          "usage: %s [--presses N] [--idle SECONDS] [--clients N] [--stuck M] [--delivery post|focus|map|both|all] "
          "[--window-manager] [--irdesk PATH] [--windows PATH | --no-windows]\n",
          argv[0]);
      return 2;
    }
  }
  if (access(irdesk.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "bench: no irdesk at %s (build the irdesk target, or pass --irdesk)\n", irdesk.c_str());
    return 2;
  }
  // both: post and focus; all: those and map.
  const bool post = delivery == "post" || delivery == "both" || delivery == "all";
  const bool focus = delivery == "focus" || delivery == "both" || delivery == "all";
  const bool map = delivery == "map" || delivery == "all";
  if (!post && !focus && !map) {
    std::fprintf(stderr, "bench: --delivery is post, focus, map, both or all\n");
    return 2;
  }
  // The idle figures do not depend on the delivery: measured once, with the first.
  int result = 0;
  for (auto [wanted, run] : {std::pair{post, &irdesk::bench::kPost}, std::pair{focus, &irdesk::bench::kFocus},
                             std::pair{map, &irdesk::bench::kMap}}) {
    if (!wanted || result != 0) continue;
    result = irdesk::bench::Run(presses, idle, readers, stuck, windowManager, irdesk, *run);
    idle = 0;
  }
  // Beside the Linux build's posted key: the Windows build's, which it measures without clients.
  if (result == 0 && windows && post) {
    std::printf("the Windows build's harness under Wine (%s):\n", windowsHarness.c_str());
    if (!irdesk::bench::RunWindowsHarness(windowsHarness, presses)) result = 1;
  }
  return result;
}
