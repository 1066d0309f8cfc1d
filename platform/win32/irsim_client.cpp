// Before anything that includes platform/os.h: it undoes windows.h's MessageBox macro.
#include "platform/win32/windows_api.h"

#include "platform/win32/irsim_client.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/win32/kernel_objects.h"

namespace irdesk::win32 {
namespace {

std::string SimulatorName() {
  char value[512];
  DWORD length = GetEnvironmentVariableA(irsim::kEnvironmentVariable, value, sizeof value);
  if (length == 0 || length >= sizeof value) return {};
  std::string name(value, length);
  // The name becomes part of the pipe's path: only the names irsim itself accepts.
  return irsim::ValidReceiverName(name) ? name : std::string();
}

// The user SID of the process's token, in buffer. Null on failure.
const SID* TokenUserSid(HANDLE process, std::vector<BYTE>& buffer) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  buffer.assign(size, 0);
  bool ok = size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  ::CloseHandle(token);
  return ok ? static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) : nullptr;
}

// Writes the role byte.
bool SendRole(HANDLE pipe, bool overlapped) {
  BYTE role = overlapped ? irsim::kRoleRead : irsim::kRoleWrite;
  DWORD written = 0;
  return WriteAndWait(pipe, &role, 1, &written, overlapped) && written == 1;
}

}  // namespace

std::string SimulatorPipePath() {
  std::string name = SimulatorName();
  if (name.empty()) return {};
  char user[257];
  DWORD userLength = sizeof user;
  if (!GetUserNameA(user, &userLength)) return {};
  return irsim::PipePath(user, name);
}

bool SimulatorPipeExists(const std::string& path) {
  // WaitNamedPipe only asks the pipe file system; with every instance connected it times out
  // rather than reporting no pipe.
  return WaitNamedPipeA(path.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

bool PipeServerIsCurrentUser(HANDLE pipe) {
  ULONG serverId = 0;
  if (!GetNamedPipeServerProcessId(pipe, &serverId)) return false;
  HANDLE server = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, serverId);
  if (server == nullptr) return false;
  std::vector<BYTE> serverBuffer, ownBuffer;
  const SID* serverUser = TokenUserSid(server, serverBuffer);
  const SID* ownUser = TokenUserSid(GetCurrentProcess(), ownBuffer);
  bool same =
      serverUser != nullptr && ownUser != nullptr && EqualSid(const_cast<SID*>(serverUser), const_cast<SID*>(ownUser));
  ::CloseHandle(server);
  return same;
}

HANDLE ConnectSimulator(const std::string& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                        DWORD disposition, DWORD flags) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // irsim offers a new instance as soon as one is taken; wait briefly when all are busy.
  for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
    pipe = ::CreateFileA(path.c_str(), access, share, security, disposition, flags, nullptr);
    if (pipe == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_PIPE_BUSY || !WaitNamedPipeA(path.c_str(), 1000)))
      break;
  }
  if (pipe == INVALID_HANDLE_VALUE) return pipe;

  DWORD error = ERROR_SUCCESS;
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!PipeServerIsCurrentUser(pipe)) {
    error = ERROR_ACCESS_DENIED;  // someone else's pipe under this name: never talk to it
  } else if (!SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) ||
             !SendRole(pipe, (flags & FILE_FLAG_OVERLAPPED) != 0)) {
    error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
  }
  if (error == ERROR_SUCCESS) return pipe;
  ::CloseHandle(pipe);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == kDeviceInterfaceNameOffset);
static_assert(DBT_DEVTYP_DEVICEINTERFACE == kDbtDevtypDeviceInterface);

std::vector<uint8_t> SimulatorArrivalRecord(IdSpelling spelling) {
  return HidArrivalRecord(
      HidInterfaceName(kReceiverVendorId, kReceiverProductId, "irsim-" + SimulatorName(), spelling));
}

}  // namespace irdesk::win32
