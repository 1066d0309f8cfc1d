// backend: native
// The receiver link on the real Linux backend, fed by the simulated receiver irsim: how many input
// reports of a steady 1000 a second the read loop processes and what CPU time that costs, and the
// CPU time of a read loop that waits with nothing to do (receiver open, unplugged, or not found).
// A plain harness that prints its figures:
//
//   bench_receiver_link [--seconds N] [--batch N] [--pause MS] [--irsim PATH]
//
// --seconds: the length of each run (default 10). --batch, --pause: in terminal mode irsim sends
// N reports together, then waits MS milliseconds (default 10 and 10; --batch alone sets MS = N).
// Code mode sends each press's 23 reports together, then waits 23 ms. irsim is looked for in the
// build's tools folder unless PATH names it. Not part of ctest.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/irsim_protocol.h"
#include "platform/os.h"
#include "receiver/read_thread.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "tests/support/child_process.h"
#include "tests/support/hid_listing.h"
#include "tests/support/test_host.h"
#include "tools/irsim/reports.h"

namespace irdesk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReportsPerSecond = 1000;
constexpr char kDefaultBits[] = "000101110110101100011011110";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// irsim serving a script as receiver `name`; killed if it still runs at the end.
class Irsim {
 public:
  Irsim(const std::string& program, const std::string& name, const std::string& script)
      : script_("irdesk-bench", script),
        process_(program, std::vector<std::string>{"--name", name, "--timeout", "30", script_.path()}) {}

  bool started() const { return !script_.path().empty() && process_.started(); }
  // irsim's exit code once it has ended within 5 s, else nothing.
  std::optional<int> Exit() { return process_.Wait(std::chrono::seconds(5)); }

 private:
  test_support::TempFile script_;
  test_support::ChildProcess process_;
};

// True once the backend lists an interface whose path holds name (irsim serves it).
bool WaitUntilListed(const std::string& name) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    for (const std::string& path : test_support::ListHidInterfacePaths(Os())) {
      if (path.find(name) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One receiver run with thread timers that the loop's message processing fires.
class Run {
 public:
  explicit Run(int32_t baud) : baud_(baud) {}

  void OnMessage(std::function<void(const Text&)> handler) { handler_ = std::move(handler); }
  void After(uint32_t ms, std::function<void()> action) { pending_.emplace_back(ms, std::move(action)); }
  void Stop() {
    if (receiver_) receiver_->StopRead();
  }

  // Runs until Stop (or `limitMs`, which counts as a failure); true when stopped in time.
  bool Go(uint32_t limitMs) {
    receiver_ = ReadThread::Create();
    receiver_->ConnectReadMess([this](const Text& mess, int16_t, const ButtonEvent*) {
      if (handler_) handler_(mess);
    });
    bool timedOut = false;
    After(limitMs, [this, &timedOut] {
      timedOut = true;
      Stop();
    });
    current_ = this;
    for (auto& [ms, action] : pending_) actions_[Os().hooks.SetTimer(0, 0, ms, &OnTimer)] = std::move(action);
    receiver_->StartRead(baud_);
    for (const auto& entry : actions_) Os().hooks.KillTimer(0, entry.first);
    actions_.clear();
    current_ = nullptr;
    receiver_->DisconnectReadMess();
    receiver_.reset();
    return !timedOut;
  }

 private:
  static LResult IRDESK_CALLBACK OnTimer(Handle, uint32_t, WParam id, LParam) {
    if (current_ == nullptr) return 0;
    auto found = current_->actions_.find(id);
    if (found == current_->actions_.end()) return 0;
    std::function<void()> action = std::move(found->second);
    Os().hooks.KillTimer(0, id);
    current_->actions_.erase(found);
    action();
    return 0;
  }

  static inline Run* current_ = nullptr;
  int32_t baud_;
  std::shared_ptr<ReadThread> receiver_;
  std::function<void(const Text&)> handler_;
  std::vector<std::pair<uint32_t, std::function<void()>>> pending_;
  std::map<uintptr_t, std::function<void()>> actions_;
};

struct Options {
  int seconds = 10;
  // irsim sends `batch` reports together, then pauses for `pause` ms ("wait"): 1000 reports a second
  // when pause equals batch. A smaller batch is a steadier feed and dearer for the receiver, which
  // then wakes up for more of the reports.
  int batch = 10;
  int pause = 10;
  std::string irsim;
};

std::string Verdict(bool met) { return met ? "target met" : "TARGET MISSED"; }

// wall and cpu span the first to the last report processed.
void PrintThroughput(const char* what, int sent, int processed, int wrong, double wall, double cpu) {
  const double share = wall > 0 ? 100.0 * cpu / wall : 0;
  std::printf("%s\n", what);
  std::printf("  reports sent        %d, the first to the last %.2f s apart (%.0f a second)\n", sent, wall,
              wall > 0 ? (sent - 1) / wall : 0.0);
  std::printf("  reports processed   %d\n", processed);
  std::printf("  lost reports        %d (target 0: %s)\n", sent - processed, Verdict(sent == processed).c_str());
  if (wrong >= 0) std::printf("  out of order/wrong  %d\n", wrong);
  std::printf("  receiver CPU time   %.4f s = %.3f%% of one core (target below 1%%: %s)\n", cpu, share,
              Verdict(share < 1.0).c_str());
}

// Terminal mode: every report carries its sequence number, so each one is counted and checked.
bool TerminalThroughput(const Options& options, const std::string& name) {
  const int reports = options.seconds * kReportsPerSecond;
  std::string script;
  for (int i = 0; i < reports; ++i) {
    script += "text " + std::to_string(i) + "\n";
    if ((i + 1) % options.batch == 0) script += "wait " + std::to_string(options.pause) + "\n";
  }
  script += "text end\n";
  Irsim irsim(options.irsim, name, script);
  if (!irsim.started() || !WaitUntilListed(name)) {
    std::printf("terminal mode: irsim did not start (%s)\n", options.irsim.c_str());
    return false;
  }
  int processed = 0, wrong = 0;
  double cpuStart = 0, cpuEnd = 0;
  Clock::time_point wallStart, wallEnd;
  Run run(9600);
  run.OnMessage([&](const Text& mess) {
    if (mess == u"end") {
      cpuEnd = test_support::ProcessCpuSeconds();
      wallEnd = Clock::now();
      run.Stop();
      return;
    }
    if (processed == 0) {  // the clock starts with the first report
      cpuStart = test_support::ProcessCpuSeconds();
      wallStart = Clock::now();
    }
    std::string digits(mess.begin(), mess.end());
    if (digits != std::to_string(processed)) ++wrong;
    ++processed;
  });
  const bool stopped = run.Go(static_cast<uint32_t>(options.seconds) * 3000 + 10000);
  const std::optional<int> exit = irsim.Exit();
  if (!stopped || exit != 0)
    std::printf("terminal mode: run did not end as planned (irsim exit %d)\n", exit.value_or(-1));
  PrintThroughput("terminal mode (9600 baud), one message per report:", reports, processed, wrong,
                  std::chrono::duration<double>(wallEnd - wallStart).count(), cpuEnd - cpuStart);
  return stopped && exit == 0;
}

// Code mode: presses of the default code back to back, 23 reports each; every press must give
// its button line.
bool CodeThroughput(const Options& options, const std::string& name) {
  const int presses = options.seconds * kReportsPerSecond / irsim::kPressReports + 1;
  const int reports = presses * irsim::kPressReports;
  std::string script;
  for (int i = 0; i < presses; ++i) {
    script += std::string("press ") + kDefaultBits + "\nwait " +
              std::to_string(irsim::kPressReports * 1000 / kReportsPerSecond) + "\n";
  }
  Irsim irsim(options.irsim, name, script);
  if (!irsim.started() || !WaitUntilListed(name)) {
    std::printf("code mode: irsim did not start\n");
    return false;
  }
  RecognitionState& state = Recognition();
  state = RecognitionState{};
  state.CodeMax = 0;
  state.ShowNotMatchingFlag = 0;
  state.CodeTable = {CodeEntry{u"Up", Text(kDefaultBits, kDefaultBits + std::strlen(kDefaultBits))}};
  IndexCodeTable(state);

  int lines = 0, wrong = 0;
  double cpuStart = test_support::ProcessCpuSeconds();
  Clock::time_point wallStart = Clock::now();
  double cpuEnd = 0;
  Clock::time_point wallEnd = wallStart;
  Run run(ReadThread::kCodeBaud);
  run.OnMessage([&](const Text& mess) {
    if (mess != u"Up:0\r\n") ++wrong;
    if (++lines == 1) {
      cpuStart = test_support::ProcessCpuSeconds();
      wallStart = Clock::now();
    }
    cpuEnd = test_support::ProcessCpuSeconds();
    wallEnd = Clock::now();
    if (lines == presses) run.Stop();
  });
  const bool stopped = run.Go(static_cast<uint32_t>(options.seconds) * 3000 + 10000);
  const std::optional<int> exit = irsim.Exit();
  if (!stopped || exit != 0) std::printf("code mode: run did not end as planned (irsim exit %d)\n", exit.value_or(-1));
  // From the first button line to the last: presses - 1 presses of 23 reports each.
  const double wall = std::chrono::duration<double>(wallEnd - wallStart).count();
  std::printf("code mode (4800 baud), presses of 23 reports, one button line each:\n");
  std::printf(
      "  presses sent        %d (%d reports), the first to the last line %.2f s apart (%.0f reports a second)\n",
      presses, reports, wall, wall > 0 ? (presses - 1) * irsim::kPressReports / wall : 0.0);
  std::printf("  button lines        %d (wrong %d)\n", lines, wrong);
  std::printf("  lost presses        %d (target 0: %s)\n", presses - lines, Verdict(presses == lines).c_str());
  const double share = wall > 0 ? 100.0 * (cpuEnd - cpuStart) / wall : 0;
  std::printf("  receiver CPU time   %.4f s = %.3f%% of one core (target below 1%%: %s)\n", cpuEnd - cpuStart, share,
              Verdict(share < 1.0).c_str());
  state = RecognitionState{};
  return stopped && exit == 0;
}

// A read loop that waits for `seconds` with no report and no window input: the CPU time used
// between two timer marks, 0.1 s after the start and `seconds` later.
bool Idle(const Options& options, const char* what, int32_t baud) {
  double cpuStart = 0, cpu = -1, wall = 0;
  Clock::time_point wallStart;
  Run run(baud);
  run.After(100, [&] {
    cpuStart = test_support::ProcessCpuSeconds();
    wallStart = Clock::now();
  });
  run.After(100 + static_cast<uint32_t>(options.seconds) * 1000, [&] {
    cpu = test_support::ProcessCpuSeconds() - cpuStart;
    wall = SecondsSince(wallStart);
    run.Stop();
  });
  const bool stopped = run.Go(static_cast<uint32_t>(options.seconds) * 1000 + 10000);
  std::printf("%s\n  CPU time over %.2f s of waiting: %.4f s (target 0.01 s or less: %s)\n", what, wall, cpu,
              Verdict(cpu >= 0 && cpu <= 0.01).c_str());
  return stopped;
}

int Main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--batch" && i + 1 < argc) {
      options.batch = std::max(1, std::atoi(argv[++i]));
      options.pause = options.batch * 1000 / kReportsPerSecond;
    } else if (arg == "--pause" && i + 1 < argc) {
      options.pause = std::max(0, std::atoi(argv[++i]));
    } else if (arg == "--irsim" && i + 1 < argc) {
      options.irsim = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--batch N] [--pause MS] [--irsim PATH]\n", argv[0]);
      return 2;
    }
  }
  if (options.irsim.empty()) {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    options.irsim = (self.parent_path().parent_path() / "tools" / "irsim" / "irsim").string();
  }

  std::unique_ptr<OsServices> os = CreateNativeOs();
  ScopedOs scoped(*os);
  const char* display = std::getenv("DISPLAY");
  std::printf(
      "receiver link, Linux backend, irsim as the receiver; %d s a run; terminal mode fed %d report(s) "
      "then \"wait %d\"; %s\n",
      options.seconds, options.batch, options.pause,
      display != nullptr && display[0] != '\0' ? "with a display connection" : "headless");

  const std::string prefix = "bench" + std::to_string(getpid());
  bool ok = true;
  {
    test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable, prefix + "-t");
    ok = TerminalThroughput(options, prefix + "-t") && ok;
  }
  {
    test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable, prefix + "-c");
    ok = CodeThroughput(options, prefix + "-c") && ok;
  }
  {
    test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable, prefix + "-i");
    Irsim irsim(options.irsim, prefix + "-i", "wait " + std::to_string(options.seconds * 1000 + 5000) + "\n");
    if (!irsim.started() || !WaitUntilListed(prefix + "-i")) {
      std::printf("idle: irsim did not start\n");
      ok = false;
    } else {
      ok = Idle(options, "idle, receiver open (code loop, read pending):", ReadThread::kCodeBaud) && ok;
    }
  }
  {
    // irsim unplugs as soon as the receiver is open: the pending read fails, every later one fails
    // at once, and the loop must sleep rather than read again and again.
    test_support::ScopedEnvironment simulator(irsim::kEnvironmentVariable, prefix + "-u");
    Irsim irsim(options.irsim, prefix + "-u", "unplug\n");
    if (!irsim.started() || !WaitUntilListed(prefix + "-u")) {
      std::printf("idle after an unplug: irsim did not start\n");
      ok = false;
    } else {
      ok = Idle(options, "idle, after an unplug (code loop, reads fail at once):", ReadThread::kCodeBaud) && ok;
    }
  }
  test_support::ScopedEnvironment noSimulator(irsim::kEnvironmentVariable, std::nullopt);
  ok = Idle(options, "idle, no receiver (\" Device not found.\", code loop):", ReadThread::kCodeBaud) && ok;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace irdesk

int main(int argc, char** argv) { return irdesk::Main(argc, argv); }
