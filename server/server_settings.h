// The section [Server] of Settings.ini: whether and where the remote-control server listens.
#pragma once

#include <cstdint>

#include "platform/os.h"

namespace irdesk {

inline constexpr char16_t kDefaultRemoteName[] = u"irdesk";

struct ServerSettings {
  bool present = false;              // the section has entries: without it no socket is opened at all
  Text remote = kDefaultRemoteName;  // the remote's name in every line
  bool localSocket = false;          // Socket= not 0: a local (Unix-domain) socket
  Text path;                         // Path=: that socket's path; empty for the default
  int32_t tcpPort = 0;               // Tcp=: a port on 127.0.0.1; 0 for none
  Text tcpNoPort;                    // a Tcp= value that is no port, as written, for the server to report
};

// Reads [Server]. Without the section, one look at it and nothing else: present is false. Every
// value may end in a comment (WithoutComment). Remote missing or empty is "irdesk"; Socket is
// read as the other numbers of the file, Path as written. Tcp is a whole port number (1 to 65535,
// blanks around it allowed); missing, empty or 0 is none, and anything else is none too and kept
// in tcpNoPort. Never fails.
ServerSettings ReadServerSettings();

// The port that a Tcp= value names: 1 to 65535, or 0 for none (empty, 0, or no port, which then
// goes to noPort as written).
int32_t TcpPort(const Text& value, Text& noPort);

}  // namespace irdesk
