// backend: native
// A Settings.ini of many small sections through the real backend: the reads of start-up as
// Form_Load makes them (the placement, the whole-file read of the settings watch, [Codes], [COM],
// the code table, [Actions], [Server]) and the four placement writes of the close, each phase in
// a child process of its own, with its time and the memory it took (the peak resident size above
// what the process held before, from /proc/self/status). A plain harness that prints its
// figures; not part of ctest:
//
//   bench_settings_sections [--sections N] [--fresh] [--line-end crlf|lf|cr]
//
// --sections: how many sections "[N]" with one key each (default 400000: a file of 5.9 MB).
// --fresh: the file was written a moment before each phase, so the backend cannot keep what it
// parsed (its time stamps could not show a further change yet) and parses it for every read; by
// default the harness waits until the file has settled before the first phase. The goal: the
// memory of each phase within four times the file's size, and start-up at most 1 s for 400000
// sections. --line-end: how the file's lines end (default CR LF, as irdesk writes them; a file
// edited elsewhere may end them in LF or CR alone, which must not make the reads slower). Exit
// code 0 when every goal is met.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "actions/action_table.h"
#include "app/settings_watch.h"
#include "platform/os.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "server/server_settings.h"
#include "settings/ini.h"
#include "tests/support/process_memory.h"
#include "tests/support/temp_folder.h"

namespace irdesk {
namespace {

using test_support::StatusBytes;
using Clock = std::chrono::steady_clock;

std::string SettingsText(int sections, const std::string& lineEnd) {
  std::string text =
      "[Settings]\r\nLeft=1200\r\nTop=900\r\nWidth=9600\r\nHeight=7200\r\n[Codes]\r\nShowNotMatching=0\r\nMax=1\r\n"
      "0=000101110110101100011011110;Up\r\n1=000101110110101100011011111;Down\r\n[COM]\r\nBaud=4800\r\n"
      "[Actions]\r\nUp=key Up\r\n";
  for (int i = 0; i < sections; ++i) {
    // Appended piece by piece: g++ 12 at -O3 takes "[" + to_string for an overlapping copy.
    text += '[';
    text += std::to_string(i);
    text += "]\r\nk=1\r\n";
  }
  if (lineEnd == "\r\n") return text;
  std::string ended;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    ended.append(text, at, end - at);
    ended += lineEnd;
    at = end + 2;
  }
  return ended;
}

// Makes the file's times now: to the backend it has just changed.
void Touch(const std::string& path) { utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

struct Phase {
  double seconds = -1;
  long long peakBytes = -1;  // above what the process held before the phase
};

// Runs body in a child with a backend of its own; what it took, through a pipe.
Phase InChild(const std::string& path, bool fresh, const std::function<void()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeEnds[0]);
    Phase phase;
    {
      std::unique_ptr<OsServices> os = CreateNativeOs();
      ScopedOs use(*os);
      UseSettingsFile(Text(path.begin(), path.end()));
      if (fresh) Touch(path);
      // The peak so far forgotten: what follows is the phase's own.
      std::ofstream("/proc/self/clear_refs") << "5";
      const long long before = StatusBytes("VmRSS");
      const Clock::time_point start = Clock::now();
      body();
      phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      phase.peakBytes = StatusBytes("VmHWM") - before;
    }
    ssize_t ignored = write(pipeEnds[1], &phase, sizeof phase);
    (void)ignored;
    _exit(0);
  }
  close(pipeEnds[1]);
  Phase phase;
  if (read(pipeEnds[0], &phase, sizeof phase) != sizeof phase) phase = Phase{};
  close(pipeEnds[0]);
  waitpid(pid, nullptr, 0);
  return phase;
}

// What Form_Load reads, in its order.
void StartUpReads() {
  const Text file = SettingsFileName();
  for (const char16_t* key : {u"Left", u"Top", u"Width", u"Height"})
    ToInt32Setting(ReadIni(file, u"Settings", key, u""));
  SettingsWatch::OfFile(file);
  RecognitionState recognition;
  recognition.ShowNotMatchingFlag = ToInt16Setting(ReadIni(file, u"Codes", u"ShowNotMatching", u"0"));
  recognition.CodeMax = ToInt16Setting(ReadIni(file, u"Codes", u"Max", u"0"));
  ToInt32Setting(ReadIni(file, u"COM", u"Baud", u"4800"));
  LoadCodeTable(recognition);
  LoadActionTable(recognition.CodeTable);
  ReadServerSettings();
}

// The close: the four placement keys, each changed, in one batch as the window's close writes them.
void PlacementWrites() {
  static int round = 0;
  ++round;
  const Text value = DecimalText(round);
  WriteIniKeys(SettingsFileName(), u"Settings", {u"Left", u"Top", u"Height", u"Width"}, {value, value, value, value});
}

int Main(int argc, char** argv) {
  int sections = 400000;
  bool fresh = false;
  std::string lineEnd = "\r\n";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sections") == 0 && i + 1 < argc) {
      sections = std::max(0, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--fresh") == 0) {
      fresh = true;
    } else if (std::strcmp(argv[i], "--line-end") == 0 && i + 1 < argc) {
      const std::string name = argv[++i];
      lineEnd = name == "lf" ? "\n" : name == "cr" ? "\r" : "\r\n";
    } else {
      std::fprintf(stderr, "usage: %s [--sections N] [--fresh] [--line-end crlf|lf|cr]\n", argv[0]);
      return 2;
    }
  }
  test_support::TempFolder folder;
  const std::string path = folder / "Settings.ini";
  const std::string text = SettingsText(sections, lineEnd);
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 2;
    }
  }
  if (!fresh) std::this_thread::sleep_for(std::chrono::seconds(3));  // ProfileCache::kSettleSeconds and one
  const double megabytes = static_cast<double>(text.size()) / 1e6;
  const double memoryGoal = 4.0 * static_cast<double>(text.size());
  // One second for 400000 sections, and as much more as the file has more.
  const double timeGoal = std::max(1.0, static_cast<double>(sections) / 400000.0);
  bool ok = true;
  const struct {
    const char* name;
    std::function<void()> body;
    bool timed;
  } phases[] = {{"start-up reads", StartUpReads, true}, {"placement writes", PlacementWrites, false}};
  for (const auto& p : phases) {
    const Phase phase = InChild(path, fresh, p.body);
    const bool memoryMet = phase.peakBytes >= 0 && static_cast<double>(phase.peakBytes) <= memoryGoal;
    const bool timeMet = !p.timed || (phase.seconds >= 0 && phase.seconds <= timeGoal);
    ok = ok && memoryMet && timeMet;
    char timeGoalText[32] = "";
    if (p.timed) std::snprintf(timeGoalText, sizeof timeGoalText, " and %.1f s", timeGoal);
    std::printf(
        "settings of %d sections (%.2f MB, %s): %s: %.3f s, peak memory %.1f MB (%.1f times the file); goal at most "
        "4 times%s: %s\n",
        sections, megabytes, fresh ? "just written" : "settled", p.name, phase.seconds,
        static_cast<double>(phase.peakBytes) / 1e6,
        static_cast<double>(phase.peakBytes) / static_cast<double>(text.size()), timeGoalText,
        memoryMet && timeMet ? "met" : "NOT MET");
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace irdesk

int main(int argc, char** argv) { return irdesk::Main(argc, argv); }
