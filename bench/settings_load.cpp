// backend: native
// Loading a code table of 32767 entries (Max=32766, a Settings.ini of 1.35 MB) through the real
// backend, as start-up does it (LoadCodeTable): the time, against the goals of at most 0.1 s on
// Linux and at most 1 s for the Windows build under Wine, and a check that every entry is what a
// read of its key alone gives. A plain harness that prints its figures, built in both builds; the
// Linux one then runs the Windows one through scripts/wine-run when that is built, so that one
// run prints both figures:
//
//   bench_settings_load [--runs N] [--windows PATH | --no-windows]
//
// --runs: loads to time, each with a backend of its own (nothing kept from the one before;
// default 5). --windows: the Windows harness (default build/win32/bench/bench_settings_load.exe
// of the source tree). The harness writes Settings.ini into its own folder, where start-up reads
// it, and removes it at the end; it does not run when a Settings.ini is there already. Exit code
// 0 when every goal is met and every entry matches. Not part of ctest.
//
// The check reads every key alone, in one batch of reads (SettingsReadBatch, as the program's
// steps read), of the file written a moment before; its time is printed, and beside it the time
// of the same reads without a batch, each read on its own: under Wine one
// GetPrivateProfileStringA per key, as the table was loaded before, and on Linux a read of the
// file for every key, since a file that changed less than 2 s ago could still change unseen by
// its time stamps. The batch's reads parse the file once, and take a time linear in the keys.
#include <algorithm>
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

#include "platform/os.h"
#include "recognition/matcher.h"
#include "recognition/recognition_state.h"
#include "settings/ini.h"
#include "tests/support/child_process.h"

namespace irdesk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kEntries = 32767;

// The code of entry i: 27 symbols of 0 and 1, distinct for every i, like a remote's codes.
std::string CodeOf(int i) {
  std::string bits = "000101110110";
  for (int k = 14; k >= 0; --k) bits.push_back((i >> k) & 1 ? '1' : '0');
  return bits;
}

std::string SettingsText() {
  std::string text =
      "[Settings]\r\nLeft=1200\r\nTop=900\r\nWidth=9600\r\nHeight=7200\r\n[Codes]\r\nShowNotMatching=0\r\n";
  text += "Max=" + std::to_string(kEntries - 1) + "\r\n";
  for (int i = 0; i < kEntries; ++i) text += std::to_string(i) + "=" + CodeOf(i) + ";B" + std::to_string(i) + "\r\n";
  text += "[COM]\r\nBaud=4800\r\n";
  return text;
}

std::string Narrow(const Text& text) {
  std::string bytes;
  for (char16_t c : text) bytes.push_back(static_cast<char>(c));  // the file is ASCII
  return bytes;
}

struct Figures {
  double best = 0;
  double median = 0;
  bool identical = false;
  size_t checked = 0;
  double perKeySeconds = 0;     // the check: one read per key, in one batch
  double unbatchedSeconds = 0;  // the same reads, each on its own
  bool unbatchedIdentical = false;
};

// Whether ReadIni of every key gives the table's entry; checked counts the keys read.
bool EveryKeyReadsAsItsEntry(const RecognitionState& state, size_t& checked) {
  const Text file = SettingsFileName();
  bool identical = state.CodeTable.size() == static_cast<size_t>(kEntries);
  for (int i = 0; identical && i < kEntries; ++i) {
    const Text value = ReadIni(file, u"Codes", DecimalText(i), kDefaultCodeEntry);
    const CodeEntryView entry = state.CodeTable[static_cast<size_t>(i)];
    identical = value == Text(entry.Bits) + u";" + Text(entry.Name) && Narrow(Text(entry.Bits)) == CodeOf(i);
    checked = static_cast<size_t>(i) + 1;
  }
  return identical;
}

Figures Measure(int runs) {
  Figures figures;
  std::vector<double> seconds;
  RecognitionState state;
  for (int run = 0; run < runs; ++run) {
    std::unique_ptr<OsServices> os = CreateNativeOs();
    ScopedOs use(*os);
    state = RecognitionState();
    state.CodeMax = static_cast<int16_t>(kEntries - 1);
    const Clock::time_point start = Clock::now();
    LoadCodeTable(state);
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  figures.best = seconds.front();
  figures.median = seconds[seconds.size() / 2];

  // Every entry against the read of its key alone, on a backend of its own for each way.
  {
    std::unique_ptr<OsServices> os = CreateNativeOs();
    ScopedOs use(*os);
    const Clock::time_point start = Clock::now();
    {
      const SettingsReadBatch reads;
      figures.identical = EveryKeyReadsAsItsEntry(state, figures.checked);
    }
    figures.perKeySeconds = std::chrono::duration<double>(Clock::now() - start).count();
  }
  std::unique_ptr<OsServices> os = CreateNativeOs();
  ScopedOs use(*os);
  size_t checked = 0;
  const Clock::time_point start = Clock::now();
  figures.unbatchedIdentical = EveryKeyReadsAsItsEntry(state, checked);
  figures.unbatchedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.unbatchedIdentical = figures.unbatchedIdentical && checked == figures.checked;
  return figures;
}

// The Windows harness under Wine: its output, and whether it met its goals.
bool RunWindowsHarness(const std::string& program) {
  const std::string wineRun = std::string(IRDESK_SOURCE_DIR) + "/scripts/wine-run";
  if (!std::filesystem::exists(program)) {
    std::printf(
        "settings load, Windows build under Wine: not measured: %s is not built "
        "(cmake --build --preset win32)\n",
        program.c_str());
    return false;
  }
  std::printf("the Windows build's harness under Wine (%s):\n", program.c_str());
  std::fflush(stdout);
  test_support::ChildProcess wine(wineRun, {program});
  if (!wine.started()) {
    std::printf("settings load, Windows build under Wine: not measured: %s did not start\n", wineRun.c_str());
    return false;
  }
  // A first run under Wine also makes the build's Wine prefix.
  const std::optional<int> exit = wine.Wait(std::chrono::minutes(10));
  for (const std::string& line : wine.OutputLines()) std::printf("%s\n", line.c_str());
  if (!exit) std::printf("settings load, Windows build under Wine: did not end within 10 minutes\n");
  return exit && *exit == 0;
}

int Main(int argc, char** argv) {
  int runs = 5;
  bool windows = true;
  std::string windowsProgram = std::string(IRDESK_SOURCE_DIR) + "/build/win32/bench/bench_settings_load.exe";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--windows") == 0 && i + 1 < argc) {
      windowsProgram = argv[++i];
    } else if (std::strcmp(argv[i], "--no-windows") == 0) {
      windows = false;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--windows PATH | --no-windows]\n", argv[0]);
      return 2;
    }
  }

  std::unique_ptr<OsServices> os = CreateNativeOs();
  std::string path;
  {
    ScopedOs use(*os);
    os->text.ToAnsi(SettingsFileName(), path);
  }
  const bool onWindows = os->folders.PathSeparator() == u'\\';
  os.reset();
  const char* build = onWindows ? "Windows build" : "Linux";
  const double goal = onWindows ? 1.0 : 0.1;
  if (std::filesystem::exists(path)) {
    std::fprintf(stderr, "%s is there already; this harness writes its own there and does not replace it\n",
                 path.c_str());
    return 2;
  }
  const std::string text = SettingsText();
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 2;
    }
  }
  const Figures figures = Measure(runs);
  std::error_code ignored;
  std::filesystem::remove(path, ignored);

  const bool met = figures.median <= goal;
  std::printf(
      "settings load, %s: %d entries (%.2f MB): best %.3f s, median %.3f s of %d loads; goal at most %.1f s: %s\n",
      build, kEntries, static_cast<double>(text.size()) / 1e6, figures.best, figures.median, runs, goal,
      met ? "met" : "NOT MET");
  std::printf(
      "settings load, %s: entries equal to the per-key reads: %s (%zu of %d checked; the %zu reads of the "
      "just-written file took %.3f s in one batch, %.2f s each on its own%s)\n",
      build, figures.identical ? "yes" : "NO", figures.checked, kEntries, figures.checked, figures.perKeySeconds,
      figures.unbatchedSeconds, figures.unbatchedIdentical ? "" : ", which did NOT all give the entries");
  bool ok = met && figures.identical && figures.unbatchedIdentical;
  if (!onWindows && windows) ok = RunWindowsHarness(windowsProgram) && ok;
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace irdesk

int main(int argc, char** argv) { return irdesk::Main(argc, argv); }
