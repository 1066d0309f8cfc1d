// The program's command line: `irdesk [--settings FILE]`.
//
// Without options the program runs as it always has. Arguments that are no option (a file dropped
// on the program, say) are ignored, as they always were; an option the program does not know is
// an error, so that a mistyped one is not silently taken for none.
#pragma once

#include <vector>

#include "platform/os.h"

namespace irdesk {

struct CommandLine {
  bool ok = true;
  Text settingsFile;  // --settings FILE or --settings=FILE, as given; empty when not given
  Text error;         // when not ok: what is wrong, for the user
};

// Reads the arguments that follow the program's name. Not ok for an unknown option, a --settings
// without a file name, or a second --settings.
CommandLine ParseCommandLine(const std::vector<Text>& args);

// The usage line shown with an error.
inline constexpr char16_t kUsage[] = u"usage: irdesk [--settings FILE]";

}  // namespace irdesk
