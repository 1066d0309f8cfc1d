// The program's side of the simulated receiver irsim on Windows: a message-mode named pipe
// \\.\pipe\irdesk-USER-NAME served by irsim, used only when IRDESK_SIMULATOR holds NAME.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace irdesk {
// platform/common/hid_interface.h, which includes platform/os.h: that must come after
// windows_api.h, which undoes windows.h's MessageBox macro.
enum class IdSpelling;
}  // namespace irdesk

namespace irdesk::win32 {

// The pipe path for the NAME in IRDESK_SIMULATOR and this user, or "" when the variable is unset,
// NAME is not a name irsim accepts, or the user name is unavailable.
std::string SimulatorPipePath();

// True when a pipe of that path is being served (an instance free or all busy). Does not connect.
bool SimulatorPipeExists(const std::string& path);

// Connects to irsim at path like CreateFileA with these arguments would, then checks that the pipe's
// server runs as this user, switches to message reads and sends the role byte (read role for an
// overlapped open). Returns the connection, or INVALID_HANDLE_VALUE with the last error set
// (ERROR_ACCESS_DENIED for a server of another user).
HANDLE ConnectSimulator(const std::string& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                        DWORD disposition, DWORD flags);

// True when the server process of the connected pipe runs as the user of this process. False when
// that cannot be established.
bool PipeServerIsCurrentUser(HANDLE pipe);

// The DEV_BROADCAST_DEVICEINTERFACE_A record that announces irsim's arrival, named like the HID
// interface of the receiver ("\\?\HID#Vid_10c4&Pid_8253#irsim-NAME#{HID class}", or with
// kUpperCase "\\?\HID#VID_10C4&PID_8253#irsim-NAME#{HID class}").
std::vector<uint8_t> SimulatorArrivalRecord(IdSpelling spelling);

}  // namespace irdesk::win32
