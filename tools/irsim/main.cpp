// irsim: a simulated IR receiver for irdesk. It serves a receiver called NAME that the program
// opens when IRDESK_SIMULATOR=NAME, plays SCRIPT to it once it has been opened, prints every
// output report the program sends as "out HH HH ..." on standard output, and ends with the script.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/irsim/player.h"
#include "tools/irsim/script.h"
#include "tools/irsim/transport.h"

namespace {

using namespace irdesk::irsim;

// Turns the command line into one run of the simulator: arguments are checked first, then the
// script is read and parsed whole, and only then is the receiver opened and the script played. A
// bad argument or script therefore ends the run before anything is served under the name. Reports
// come back through the PrintOut callback given to the transport, while problems go to standard
// error, so they don't mix with the "out" lines. The exit code is that of the first step that
// fails, or else whatever Play returns.
constexpr char kUsage[] =
    "usage: irsim --name NAME [--timeout SECONDS] [--upper-case-ids] SCRIPT\n"
    "  Serves the simulated receiver NAME (letters, digits, '_', '-', '.') for the program started\n"
    "  with IRDESK_SIMULATOR=NAME, plays SCRIPT once the program has opened it, and prints every\n"
    "  output report it receives as \"out HH HH ...\".\n"
    "  --timeout SECONDS  give up (exit code 3) when the program has not opened the receiver within\n"
    "                     SECONDS, at the start and after each plug; default: wait forever\n"
    "  --upper-case-ids   arrivals name the receiver \\\\?\\HID#VID_10C4&PID_8253#..., as Windows 7\n"
    "                     and later do; default: \\\\?\\HID#Vid_10c4&Pid_8253#...\n"
    "  Exit codes: 0 script played, 1 cannot serve, 2 bad arguments or script, 3 timeout.\n";

// Returns the exit code so that a caller can report and leave main in one statement.
int Usage(const char* problem) {
  std::fprintf(stderr, "irsim: %s\n%s", problem, kUsage);
  return kExitBadInput;
}

// Seconds as milliseconds: a number above 0 (fractions allowed) up to a day; -1 when not one.
int ParseTimeout(const char* text) {
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(text, &end);
  // Written as !(seconds > 0) so that NaN, which strtod accepts, is refused too; infinity fails
  // the upper bound, and trailing text such as "5s" leaves *end at 's'.
  if (end == text || *end != '\0' || errno != 0 || !(seconds > 0) || seconds > 86400) return -1;
  // Rounding up keeps a tiny wait from becoming 0: 0.0001 s gives 1 ms. The longest, 86400 s, is
  // 86400000 ms and fits an int.
  return static_cast<int>(std::ceil(seconds * 1000));
}

void PrintOut(const uint8_t* bytes, size_t size) {
  std::string line = OutLine(bytes, size) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Standard output to a pipe or file is usually buffered in blocks; without the flush a reading
  // program would see reports late.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  std::string scriptPath;
  // Stays -1 without --timeout, which stands for waiting forever; ParseTimeout's own -1 never gets
  // this far, as it ends in Usage.
  int timeoutMs = -1;
  bool upperCaseIds = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitDone;
    }
    if (arg == "--upper-case-ids") {
      upperCaseIds = true;
    } else if (arg == "--name" || arg == "--timeout") {
      if (i + 1 == argc) return Usage((arg + " needs a value").c_str());
      // The next argument is taken as it is, even if it starts with '-'; when an option is
      // repeated, the last value holds.
      const char* value = argv[++i];
      if (arg == "--name") {
        name = value;
      } else if ((timeoutMs = ParseTimeout(value)) < 0) {
        return Usage("--timeout needs a number of seconds above 0, at most 86400");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (!scriptPath.empty()) {
      return Usage("only one SCRIPT can be played");
    } else {
      scriptPath = arg;
    }
  }
  if (name.empty()) return Usage("--name is missing");
  if (!ValidReceiverName(name)) return Usage(("invalid receiver name '" + name + "'").c_str());
  if (scriptPath.empty()) return Usage("SCRIPT is missing");

  std::ifstream file(scriptPath, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "irsim: cannot read %s\n", scriptPath.c_str());
    return kExitBadInput;
  }
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ParsedScript script = ParseScript(text);
  if (script.errorLine != 0) {
    std::fprintf(stderr, "irsim: %s:%d: %s\n", scriptPath.c_str(), script.errorLine, script.error.c_str());
    return kExitBadInput;
  }

  std::unique_ptr<Transport> transport = CreateTransport(PrintOut);
  std::string error;
  if (!transport->Open(name, upperCaseIds, error)) {
    std::fprintf(stderr, "irsim: %s\n", error.c_str());
    return kExitCannotServe;
  }
  return Play(script.steps, *transport, timeoutMs);
}
