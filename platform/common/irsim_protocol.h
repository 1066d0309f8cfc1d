// How the program and the simulated receiver irsim talk. The program looks for irsim only when the
// environment variable IRDESK_SIMULATOR holds its NAME, and then lists it after the real HID
// interfaces as a present interface with vendor 0x10C4 and product 0x8253.
//
// Linux: irsim listens on the SOCK_SEQPACKET socket NAME.sock in the per-user folder: the first of
// SocketFolderCandidates that is a real directory of this user (its mode made 0700) or that is
// missing and is made with mode 0700; platform/linux/user_folder.h, which both sides compile. The
// program uses the socket only when it is owned by the program's own user too.
// Windows: irsim serves the message-mode named pipe \\.\pipe\irdesk-USER-NAME (USER from
// GetUserNameA), created with FILE_FLAG_FIRST_PIPE_INSTANCE and a DACL that grants only the current
// user; the program uses it only when the pipe's server runs as the same user.
//
// Each CreateFileA of the interface is one connection. The first packet the program sends on it is one
// role byte: kRoleRead for an open with FILE_FLAG_OVERLAPPED (the read handle), kRoleWrite otherwise.
// After that, every packet is one 64-byte report: output reports from the program on any connection,
// input reports from irsim on the read connections only. irsim starts its script once a read
// connection exists.
// unplug: irsim closes every connection and removes the socket (Windows: stops serving the pipe);
// the program's reads then fail as an unplugged device's do. plug: irsim serves again; the program
// sees an arrival (Linux: the socket appears in the folder; Windows: irsim posts kArrivalMessage to
// every top-level window titled with the program's caption prefix "Baud: ") and irsim waits until the
// program has opened the receiver again.
// Details: an empty or relative XDG_RUNTIME_DIR counts as unset. With several read connections open,
// input reports go to the newest (a restarted receiver may open its new handles before the old ones
// are closed). kArrivalMessage is posted with lParam 0.
// The interface name of an arrival spells the receiver's ids \\?\HID#Vid_10c4&Pid_8253#...
// unless irsim runs with --upper-case-ids: then \\?\HID#VID_10C4&PID_8253#..., as Windows 7 and
// later spell it. irsim tells which (Linux: the file NAME.sock.arrival, made before the socket
// appears, holds kUpperCaseIdsWord; without it, or with anything else, mixed case. Windows:
// kArrivalMessage's wParam is kUpperCaseIdsParam, else 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace irdesk::irsim {

constexpr char kEnvironmentVariable[] = "IRDESK_SIMULATOR";
constexpr uint8_t kRoleRead = 'R';
constexpr uint8_t kRoleWrite = 'W';
constexpr int kReportSize = 64;
// Windows: a registered window message name, so that only programs that know it react.
constexpr char kArrivalMessage[] = "irdesk-irsim-arrival";
// How irsim asks for the upper-case spelling of its arrivals' interface names.
constexpr uintptr_t kUpperCaseIdsParam = 1;
constexpr char kUpperCaseIdsWord[] = "upper";
constexpr size_t kUpperCaseIdsWordSize = sizeof kUpperCaseIdsWord - 1;

// A receiver name is 1 to 64 characters of letters, digits, '_', '-' and '.', not starting with
// '.'; it becomes part of a file or pipe name, so nothing else is let through.
inline bool ValidReceiverName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Linux: the places of the per-user folder, in the order they are tried, for XDG_RUNTIME_DIR's
// value (null when unset) and the user id: $XDG_RUNTIME_DIR/irdesk (/tmp/irdesk-UID without an
// absolute XDG_RUNTIME_DIR), then that name with "-1" to "-4" appended, in case one before is
// taken by someone else.
constexpr int kSocketFolderFallbacks = 4;
inline std::vector<std::string> SocketFolderCandidates(const char* runtimeDir, unsigned long uid) {
  std::string first;
  if (runtimeDir != nullptr && runtimeDir[0] == '/') {
    first = runtimeDir;
    first += "/irdesk";
  } else {
    first = "/tmp/irdesk-";
    first += std::to_string(uid);
  }
  std::vector<std::string> candidates = {first};
  for (int i = 1; i <= kSocketFolderFallbacks; ++i) candidates.push_back(first + "-" + std::to_string(i));
  return candidates;
}

// Linux: the socket of receiver `name`, in that folder.
inline std::string SocketPath(const std::string& folder, const std::string& name) {
  return folder + "/" + name + ".sock";
}

// Linux: the file beside the socket that tells how its arrivals spell the receiver's ids.
inline std::string ArrivalSpellingPath(const std::string& socketPath) { return socketPath + ".arrival"; }

// Windows: the pipe of receiver `name`, served for `user`.
inline std::string PipePath(const std::string& user, const std::string& name) {
  return "\\\\.\\pipe\\irdesk-" + user + "-" + name;
}

}  // namespace irdesk::irsim
