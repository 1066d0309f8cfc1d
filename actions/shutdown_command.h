// The command line that the "Off" button starts: the platform's way to power the computer off
// after 2 seconds, forcing running programs to close.
#pragma once

#include <string>

namespace irdesk {

// The Windows tool on a platform with "\" paths: "c:\windows\system32\shutdown.exe -s -f -t 2".
// Elsewhere (Linux): a shell that waits 2 seconds and then runs "systemctl poweroff -i", which a
// user of the active local session may run without root (logind's polkit rule) and which ignores
// the inhibitor locks that programs hold to delay a power-off. Never fails.
std::string ShutdownCommandLine();

}  // namespace irdesk
