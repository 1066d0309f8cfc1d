// The section [Server] of Settings.ini: whether and where the remote-control server listens.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

inline constexpr char16_t kDefaultRemoteName[] = u"irdesk";

struct ServerSettings {
  bool present = false;       // the section has entries: without it no socket is opened at all
  Text remote = kDefaultRemoteName;  // the remote's name in every line
  bool localSocket = false;   // Socket= not 0: a local (Unix-domain) socket
  Text path;                  // Path=: that socket's path; empty for the default
  int32_t tcpPort = 0;        // Tcp=: a port on 127.0.0.1; 0 for none
};

// Reads [Server]. Without the section, one look at it and nothing else: present is false. Remote
// missing or empty is "irdesk"; Socket, Tcp and Path are read as the other numbers and texts of
// the file (Tcp outside 1..65535 is kept, for the server to report). Never fails.
ServerSettings ReadServerSettings();

}  // namespace irdesk
