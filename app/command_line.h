// The program's command line: `irdesk [--settings FILE] [--learn NAME]`, and `irdesk --help`
// (also -h and /?) and `irdesk --version`, which tell and end.
//
// Without options the program runs as it always has. Arguments that are no option (a file dropped
// on the program, say) are ignored, as they always were; an option the program does not know is
// an error, so that a mistyped one is not silently taken for none.
#pragma once

#include <optional>
#include <vector>

#include "platform/os.h"

namespace irdesk {

// Exit codes of the program. Without --learn it ends with 0.
inline constexpr int kExitLearned = 0;     // --learn: the button was learned
inline constexpr int kExitNotLearned = 1;  // --learn: no press in time, or the window was closed first
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitRefused = 3;      // --learn: the name, the code, a full table or Baud refused it
inline constexpr int kExitWriteFailed = 4;  // --learn: Settings.ini could not be written
inline constexpr int kExitAnotherCopy = 5;  // --learn: another copy of the program runs

struct CommandLine {
  bool ok = true;
  Text settingsFile;  // --settings FILE or --settings=FILE, as given; empty when not given
  // --learn NAME or --learn=NAME: learn one button called NAME, then end. NAME may be empty
  // (learning refuses it, with its reason).
  std::optional<Text> learnName;
  bool help = false;     // --help, -h or /?: the help text, and nothing else
  bool version = false;  // --version: the program's name and version, and nothing else
  Text error;            // when not ok: what is wrong, for the user
};

// Reads the arguments that follow the program's name. Not ok for an unknown option, a --settings
// without a file name, a --learn without a name, or an option given twice.
CommandLine ParseCommandLine(const std::vector<Text>& args);

// The usage line shown with an error.
inline constexpr char16_t kUsage[] = u"usage: irdesk [--settings FILE] [--learn NAME]";

// What --help shows: the usage, every option and the exit codes.
Text HelpText();
// What --version shows.
Text VersionText();

}  // namespace irdesk
