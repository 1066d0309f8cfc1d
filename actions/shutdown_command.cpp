#include "actions/shutdown_command.h"

#include "platform/os.h"

namespace irdesk {

std::string ShutdownCommandLine() {
  // The platform tells which kind of system it is through its path separator; the command is the
  // one that system's own tools give an unprivileged desktop user.
  if (Os().PathSeparator() == u'\\') return "c:\\windows\\system32\\shutdown.exe -s -f -t 2";
  // shutdown(8) counts its delay in whole minutes, so the 2 seconds are the shell's sleep; the
  // shell runs inside the user's session, where polkit allows the power-off without a password.
  return "/bin/sh -c \"sleep 2; exec systemctl poweroff -i\"";
}

}  // namespace irdesk
