// The Windows build's press latency, run under Wine: how long a button press takes from the
// receiver offering the last report of the press to the window titled "TV" receiving the posted
// WM_KEYDOWN (the built-in "Up" of the default table, no Settings.ini). The counterpart of
// bench_press_latency's "post" delivery on Linux, which runs this harness through
// scripts/wine-run so that one run prints both figures; Wine is not Windows, so there is no
// target, only the figures, for a regression to show.
//
// The harness is the receiver itself (irsim's own pipe transport, tools/irsim/transport.h), so it
// knows when the last report is offered; the pipe holds no report in a buffer, so the program,
// waiting on its read, takes it at once. It is also the "TV" window (tests/e2e/win32_tv_window.h),
// whose thread stamps each message's arrival on the same clock.
//
//   bench_press_latency_win32 [--presses N] [--irdesk PATH]
//
// PATH defaults to the irdesk.exe of the build folder that holds bench/. Exit code 0 when the
// presses were measured. Not part of ctest.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/percentile.h"
#include "platform/common/irsim_protocol.h"
#include "tests/e2e/process_win32.h"
#include "tests/e2e/win32_tv_window.h"
#include "tools/irsim/reports.h"
#include "tools/irsim/transport.h"

namespace irdesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kUp[] = "000101110110101100011011110";  // the default table's one entry, "Up"

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A folder of its own in the temporary folder, removed with what is in it.
class OwnFolder {
 public:
  explicit OwnFolder(const std::string& name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    path_ = std::string(temp) + name;
    made_ = CreateDirectoryA(path_.c_str(), nullptr) != 0;
  }
  ~OwnFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path_ + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileA((path_ + "\\" + found.cFileName).c_str());
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
  }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;
  bool made() const { return made_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
};

int Run(int presses, const std::string& irdesk) {
  const std::string name = "bench" + std::to_string(GetCurrentProcessId());
  OwnFolder folder("irdesk-" + name);
  if (!folder.made()) {
    std::fprintf(stderr, "bench: cannot make %s\n", folder.path().c_str());
    return 1;
  }
  const std::string program = folder.path() + "\\irdesk.exe";
  if (!CopyFileA(irdesk.c_str(), program.c_str(), TRUE)) {
    std::fprintf(stderr, "bench: cannot copy %s (error %lu)\n", irdesk.c_str(), GetLastError());
    return 1;
  }
  e2e::TvWindow tv;
  if (tv.handle() == nullptr) {
    std::fprintf(stderr, "bench: cannot make the TV window\n");
    return 1;
  }
  std::unique_ptr<irsim::Transport> receiver = irsim::CreateTransport([](const uint8_t*, size_t) {});
  std::string error;
  if (!receiver->Open(name, false, error)) {
    std::fprintf(stderr, "bench: cannot serve the simulated receiver: %s\n", error.c_str());
    return 1;
  }
  SetEnvironmentVariableA(irsim::kEnvironmentVariable, name.c_str());  // the program inherits it
  e2e::Process irdeskProcess("\"" + program + "\"");
  if (!irdeskProcess.started() || !receiver->WaitForReader(20000)) {
    std::fprintf(stderr, "bench: irdesk.exe did not open the receiver: %s\n", irdeskProcess.Stderr().c_str());
    return 1;
  }
  receiver->Serve(500);  // the program's start-up ends: its window shown, its first reads made

  const std::vector<irsim::Report> press = irsim::PressReports(kUp);
  constexpr int kWarmUp = 20;
  std::vector<double> latenciesMs;
  std::vector<double> takenMs;  // to the program's read of the last report
  int lost = 0;
  for (int i = 0; i < kWarmUp + presses; ++i) {
    receiver->Serve(20);  // presses 20 ms apart, as on Linux
    for (size_t r = 0; r + 1 < press.size(); ++r) receiver->Send(press[r]);
    const size_t before = tv.Messages().size();
    const Clock::time_point offered = Clock::now();
    if (!receiver->Send(press.back())) {
      std::fprintf(stderr, "bench: the program closed the receiver\n");
      return 1;
    }
    const Clock::time_point taken = Clock::now();
    // The key down and its key up; the program serves nothing else meanwhile.
    const std::vector<e2e::WindowMessage> messages = tv.WaitForMessages(before + 2, 2000ms);
    const std::vector<Clock::time_point> arrivals = tv.Arrivals();
    size_t down = before;
    while (down < messages.size() && messages[down].message != WM_KEYDOWN) ++down;
    if (down >= messages.size() || down >= arrivals.size()) {
      ++lost;
    } else if (i >= kWarmUp) {
      latenciesMs.push_back(std::chrono::duration<double, std::milli>(arrivals[down] - offered).count());
      takenMs.push_back(std::chrono::duration<double, std::milli>(taken - offered).count());
    }
  }
  if (latenciesMs.empty()) {
    std::printf("press latency, Windows build under Wine: no key press arrived (%d lost)\n", lost);
    return 1;
  }
  double mean = 0;
  for (double value : latenciesMs) mean += value;
  mean /= static_cast<double>(latenciesMs.size());
  std::printf(
      "press latency, Windows build under Wine, last report offered -> WM_KEYDOWN at \"TV\", presses 20 ms apart "
      "(%zu presses, %d lost):\n  p50 %.3f ms  p99 %.3f ms  max %.3f ms  mean %.3f ms   (no target: Wine is not "
      "Windows)\n",
      latenciesMs.size(), lost, Percentile(latenciesMs, 50), Percentile(latenciesMs, 99), Percentile(latenciesMs, 100),
      mean);
  // Where the time goes: the pipe and the program's wait, or what the program does after its read.
  std::printf("  of which to the program's read of the last report: p50 %.3f ms  p99 %.3f ms\n",
              Percentile(takenMs, 50), Percentile(takenMs, 99));
  return 0;
}

}  // namespace
}  // namespace irdesk::bench

int main(int argc, char** argv) {
  int presses = 1000;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string irdesk = irdesk::bench::Folder(irdesk::bench::Folder(self)) + "\\irdesk.exe";
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--presses" && i + 1 < argc) {
      presses = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--irdesk" && i + 1 < argc) {
      irdesk = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: %s [--presses N] [--irdesk PATH]\n", argv[0]);
      return 2;
    }
  }
  if (GetFileAttributesA(irdesk.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "bench: no irdesk.exe at %s (build the irdesk target, or pass --irdesk)\n", irdesk.c_str());
    return 2;
  }
  return irdesk::bench::Run(presses, irdesk);
}
