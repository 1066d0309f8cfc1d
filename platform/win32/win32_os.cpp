// Win32Os: the services forwarded to kernel32 and user32 (the window itself is main_window.cpp,
// discovery hid_discovery.cpp).
#include "platform/win32/win32_os.h"

#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/win32/irsim_client.h"

namespace irdesk::win32 {
namespace {

// NTSTATUS values of an OVERLAPPED's Internal (ntstatus.h, which clashes with windows.h).
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusUnsuccessful = 0xC0000001u;

}  // namespace

Win32Os::Win32Os()
    : OsServices(textCodec, profileFiles, userFolders, programInstance, *this, *this, *this, localSockets, watchedFiles,
                 *this),
      arrivalMessage_(RegisterWindowMessageA(irsim::kArrivalMessage)) {}

Win32Os::~Win32Os() {
  if (window_ != nullptr) {
    HWND window = window_;
    ::SetWindowLongA(window, GWLP_USERDATA, 0);  // no events into a backend that is going
    window_ = nullptr;
    logBox_ = nullptr;
    DestroyWindow(window);
  }
  for (auto& registration : arrivalRegistrations_) ::UnregisterDeviceNotification(ToWin(registration.first));
  // A record whose read is still pending may yet be written by the system: it is left allocated.
  for (auto& read : reads_)
    if (read.second.overlapped != nullptr && !HasOverlappedIoCompleted(read.second.overlapped.get()))
      (void)read.second.overlapped.release();
  for (auto& read : retiredReads_)
    if (!HasOverlappedIoCompleted(read.get())) (void)read.release();
}

// --- Files and devices ----------------------------------------------------------------------------

Handle Win32Os::CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                            uint32_t disposition, uint32_t flagsAndAttributes) {
  SECURITY_ATTRIBUTES attributes = {};
  SECURITY_ATTRIBUTES* attributesIn = nullptr;
  if (security != nullptr) {
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;  // addresses do not cross the boundary
    attributes.bInheritHandle = security->bInheritHandle != 0;
    attributesIn = &attributes;
  }
  std::string simulator = path != nullptr ? SimulatorPipePath() : std::string();
  bool isSimulator = !simulator.empty() && simulator == path;
  HANDLE file = isSimulator ? ConnectSimulator(simulator, access, share, attributesIn, disposition, flagsAndAttributes)
                            : ::CreateFileA(path, access, share, attributesIn, disposition, flagsAndAttributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidHandle;
  Handle handle = FromWin(file);
  if (isSimulator) simulatorHandles_.insert(handle);
  if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) overlappedFiles_.insert(handle);
  return handle;
}

OVERLAPPED& Win32Os::RealOverlapped(const Overlapped* record) {
  FreeFinishedReads();
  RealRead& read = reads_[record];
  std::unique_ptr<OVERLAPPED>& real = read.overlapped;
  // A read still pending on this record (the caller broke the contract, or reuses the record's
  // address after freeing it): the system may still write into the old OVERLAPPED, so it lives on
  // until that read has ended.
  if (real != nullptr && !HasOverlappedIoCompleted(real.get())) retiredReads_.push_back(std::move(real));
  if (real == nullptr) real = std::make_unique<OVERLAPPED>();
  *real = OVERLAPPED{};
  read.collected = false;
  return *real;
}

void Win32Os::FreeFinishedReads() {
  for (auto read = reads_.begin(); read != reads_.end();) {
    const OVERLAPPED* real = read->second.overlapped.get();
    if (real == nullptr || (read->second.collected && HasOverlappedIoCompleted(real))) {
      read = reads_.erase(read);
    } else {
      ++read;
    }
  }
  for (size_t i = 0; i < retiredReads_.size();) {
    if (HasOverlappedIoCompleted(retiredReads_[i].get())) {
      retiredReads_[i] = std::move(retiredReads_.back());
      retiredReads_.pop_back();
    } else {
      ++i;
    }
  }
}

int32_t Win32Os::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) {
  DWORD read = 0;
  if (overlapped == nullptr) {
    BOOL ok = ::ReadFile(ToWin(file), buffer, size, &read, nullptr);
    if (bytesRead != nullptr) *bytesRead = read;
    return Result(ok);
  }
  OVERLAPPED& real = RealOverlapped(overlapped);
  real.Offset = overlapped->Offset;
  real.OffsetHigh = overlapped->OffsetHigh;
  real.hEvent = ToWin(overlapped->hEvent);
  BOOL ok = ::ReadFile(ToWin(file), buffer, size, &read, &real);
  DWORD error = GetLastError();
  // A read that failed at once leaves the record as ReadFile set it before the call (pending) or
  // as zeroed here (success). Nothing writes it any more: marked failed, it tells
  // OverlappedReadResult the truth and can be freed like every ended read.
  if (!ok && error != ERROR_IO_PENDING) real.Internal = kStatusUnsuccessful;
  // The status as it stands now: STATUS_PENDING while pending, else the final status and count.
  overlapped->Internal = static_cast<uint32_t>(real.Internal);
  overlapped->InternalHigh = static_cast<uint32_t>(real.InternalHigh);
  if (bytesRead != nullptr) *bytesRead = ok ? read : 0;
  SetLastError(error);
  return Result(ok);
}

bool Win32Os::OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) {
  bool completed = false;
  DWORD bytes = 0;
  auto found = reads_.find(overlapped);
  if (found != reads_.end() && found->second.overlapped != nullptr) {
    const OVERLAPPED& real = *found->second.overlapped;
    found->second.collected = true;  // the record may go once the read has ended
    // What GetOverlappedResult reads without waiting: the status, then the count.
    if (HasOverlappedIoCompleted(&real) && real.Internal == kStatusSuccess) {
      completed = true;
      bytes = static_cast<DWORD>(real.InternalHigh);
    }
  }
  if (bytesRead != nullptr) *bytesRead = bytes;
  return completed;
}

int32_t Win32Os::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  DWORD written = 0;
  BOOL ok = WriteAndWait(ToWin(file), buffer, size, &written, overlappedFiles_.count(file) != 0);
  if (bytesWritten != nullptr) *bytesWritten = written;
  return Result(ok);
}

BOOL WriteAndWait(HANDLE file, const void* buffer, DWORD size, DWORD* written, bool overlapped) {
  if (!overlapped) return ::WriteFile(file, buffer, size, written, nullptr);
  OVERLAPPED record = {};
  record.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = record.hEvent != nullptr &&
            (::WriteFile(file, buffer, size, written, &record) ||
             (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(file, &record, written, TRUE)));
  DWORD error = GetLastError();
  if (record.hEvent != nullptr) ::CloseHandle(record.hEvent);
  SetLastError(error);
  return ok;
}

int32_t Win32Os::CancelIo(Handle file) { return Result(::CancelIo(ToWin(file))); }

int32_t Win32Os::CloseHandle(Handle handle) {
  BOOL ok = ::CloseHandle(ToWin(handle));
  DWORD error = GetLastError();
  // The value may now be given to another object: forget what it was.
  simulatorHandles_.erase(handle);
  overlappedFiles_.erase(handle);
  FreeFinishedReads();
  SetLastError(error);
  return Result(ok);
}

// --- Events, the wait, the message pump -----------------------------------------------------------

Handle Win32Os::CreateEventA(bool manualReset, bool initialState, const char* name) {
  return FromWin(::CreateEventA(nullptr, manualReset, initialState, name));
}

int32_t Win32Os::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                           uint32_t milliseconds, uint32_t wakeMask) {
  std::vector<HANDLE> real(count);
  for (uint32_t i = 0; i < count; ++i) real[i] = ToWin(handles[i]);
  // The file watches come after the caller's handles, which so keep their priority; a signalled
  // one is input for the caller (the result count), served by ProcessMessages.
  const bool watches = !waitAll && (wakeMask & QS_POSTMESSAGE) != 0 && watchedFiles.WatchCount() != 0 &&
                       count + watchedFiles.WatchCount() < MAXIMUM_WAIT_OBJECTS;
  if (watches) watchedFiles.AppendChangeHandles(real);
  DWORD result =
      ::MsgWaitForMultipleObjects(static_cast<DWORD>(real.size()), real.data(), waitAll, milliseconds, wakeMask);
  if (watches && result >= WAIT_OBJECT_0 + count && result < WAIT_OBJECT_0 + real.size()) {
    watchedFiles.NoteChangeSignalled();
    result = WAIT_OBJECT_0 + count;
  } else if (watches && result == WAIT_OBJECT_0 + real.size()) {
    result = WAIT_OBJECT_0 + count;  // input: the caller's count, whatever was added
  }
  return static_cast<int32_t>(result);  // WAIT_FAILED (0xFFFFFFFF) becomes kWaitFailed (-1)
}

void Win32Os::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;  // like DoEvents: nothing here ends on it
    if (arrivalMessage_ != 0 && message.message == arrivalMessage_) {
      // Turned into the arrival before any window procedure (and so any hook) sees it.
      DeliverSimulatorArrival(message.hwnd, message.wParam);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  watchedFiles.DispatchChanges();
}

void Win32Os::DeliverSimulatorArrival(HWND window, WPARAM spelling) {
  if (window == nullptr || !IsWindow(window) || SimulatorPipePath().empty()) return;
  bool registered = false;
  for (const auto& registration : arrivalRegistrations_) registered = registered || registration.second == window;
  if (!registered) return;  // arrivals reach only windows that asked for them
  const IdSpelling ids = spelling == irsim::kUpperCaseIdsParam ? IdSpelling::kUpperCase : IdSpelling::kMixedCase;
  std::vector<uint8_t> record = SimulatorArrivalRecord(ids);
  // Sent like the system's own WM_DEVICECHANGE: straight to the window's current procedure.
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
}

uint32_t Win32Os::GetTickCount() { return ::GetTickCount(); }

// --- Window procedures, timers, arrival registration ----------------------------------------------

LParam Win32Os::GetWindowLongA(Handle window, int32_t index) { return ::GetWindowLongA(ToWindow(window), index); }

LParam Win32Os::SetWindowLongA(Handle window, int32_t index, LParam value) {
  return ::SetWindowLongA(ToWindow(window), index, static_cast<LONG>(value));
}

LResult Win32Os::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) {
  return ::CallWindowProcA(reinterpret_cast<WNDPROC>(previous), ToWindow(window), message, wParam, lParam);
}

uintptr_t Win32Os::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  // A TIMERPROC takes the same four 32-bit arguments, __stdcall, and its result is ignored; the
  // cast goes through void(*)() as GCC asks for deliberate function pointer casts.
  auto timerProc = reinterpret_cast<TIMERPROC>(reinterpret_cast<void (*)()>(callback));
  return ::SetTimer(ToWindow(window), id, milliseconds, callback != nullptr ? timerProc : nullptr);
}

int32_t Win32Os::KillTimer(Handle window, uintptr_t id) { return Result(::KillTimer(ToWindow(window), id)); }

Handle Win32Os::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                            uint32_t flags) {
  if (filter == nullptr || filterSize < sizeof(DEV_BROADCAST_HDR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<DWORD> aligned((filterSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  std::memcpy(aligned.data(), filter, filterSize);
  HDEVNOTIFY registration =
      ::RegisterDeviceNotificationA(ToWin(window), aligned.data(), DEVICE_NOTIFY_WINDOW_HANDLE | flags);
  if (registration == nullptr) return 0;
  arrivalRegistrations_[FromWin(registration)] = ToWindow(window);
  return FromWin(registration);
}

int32_t Win32Os::UnregisterDeviceNotification(Handle registration) {
  arrivalRegistrations_.erase(registration);
  return Result(::UnregisterDeviceNotification(ToWin(registration)));
}

// --- Other programs -------------------------------------------------------------------------------

Handle Win32Os::FindWindowA(const char* windowName) { return FromWin(::FindWindowA(nullptr, windowName)); }

int32_t Win32Os::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  return Result(::PostMessageA(ToWindow(window), message, wParam, lParam));
}

bool Win32Os::StartProcess(const char* commandLine, int32_t showState) {
  if (commandLine == nullptr) return false;
  std::string line = commandLine;  // CreateProcessA may write into the command line
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showState);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// --- The front window, real input, started programs ---------------------------------------------

namespace {

// Keys whose scan code comes with the E0 prefix: the keyboard's second set of arrows and editing
// keys, the Windows key, the media and volume keys.
bool IsExtendedKey(uint32_t key) {
  return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE || key == VK_LWIN ||
         key == VK_RWIN || (key >= VK_VOLUME_MUTE && key <= VK_MEDIA_PLAY_PAUSE);
}

std::string UpperName(const std::string& entry) {
  // "=C:=C:\folder" names the variable "=C:": the name runs to the first "=" after the first byte.
  std::string name = entry.substr(0, entry.find('=', 1));
  if (!name.empty()) CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

}  // namespace

bool Win32Os::BringWindowToFront(Handle window) {
  HWND target = ToWindow(window);
  if (target == nullptr || !IsWindow(target)) return false;
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  HWND foreground = GetForegroundWindow();
  if (foreground == target) return true;
  // Windows lets only the program that has the user's input take the foreground: joined to the
  // input of the foreground window's thread for the call, this one counts as that program.
  const DWORD self = GetCurrentThreadId();
  const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
  BringWindowToTop(target);
  SetForegroundWindow(target);
  if (attached) AttachThreadInput(self, other, FALSE);
  // The target's thread takes the activation in its own time; input sent before would go to the
  // window that had the front.
  for (int i = 0; i < 100 && GetForegroundWindow() != target; ++i) Sleep(2);
  return GetForegroundWindow() == target;
}

bool Win32Os::SendKeyInput(const std::vector<KeyInput>& keys) {
  if (keys.empty()) return true;
  std::vector<INPUT> inputs;
  for (const KeyInput& key : keys) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key.virtualKey);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key.virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (key.down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(key.virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0);
    inputs.push_back(input);
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool Win32Os::SendClickInput(Handle window, int32_t clicks) {
  if (clicks < 1) return false;
  if (window != 0) {
    HWND target = ToWindow(window);
    POINT origin = {0, 0};
    if (!IsWindow(target) || !ClientToScreen(target, &origin) || !SetCursorPos(origin.x, origin.y)) return false;
  }
  std::vector<INPUT> inputs;
  for (int32_t i = 0; i < clicks; ++i) {
    for (DWORD flag : {DWORD{MOUSEEVENTF_LEFTDOWN}, DWORD{MOUSEEVENTF_LEFTUP}}) {
      INPUT input = {};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = flag;
      inputs.push_back(input);
    }
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

std::string EnvironmentBlockWith(const ProgramEnvironment& environment) {
  std::vector<std::string> entries;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsA(block);
  }
  for (const auto& [name, value] : environment) {
    const std::string upper = UpperName(name + "=");
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& entry) { return UpperName(entry) == upper; }),
                  entries.end());
    entries.push_back(name + "=" + value);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return UpperName(a) < UpperName(b); });
  std::string joined;
  for (const std::string& entry : entries) {
    joined += entry;
    joined.push_back('\0');
  }
  if (entries.empty()) joined.push_back('\0');
  joined.push_back('\0');
  return joined;
}

bool Win32Os::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) {
  std::string line = commandLine;  // CreateProcessA may write into the command line
  std::string block = EnvironmentBlockWith(environment);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block.data(), nullptr, &startup, &process))
    return false;
  // Not waited for; with both handles closed nothing of the program stays here.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// CreateProcess takes any text as a command line; whether it names a program shows when it starts.
std::string Win32Os::CommandLineProblem(const std::string&) { return {}; }

bool Win32Os::OpenDocument(const Text& path) {
  HINSTANCE result = ShellExecuteW(window_, L"open", Wide(path), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;  // values up to 32 are errors
}

}  // namespace irdesk::win32

namespace irdesk {

std::unique_ptr<OsServices> CreateNativeOs() { return std::make_unique<win32::Win32Os>(); }

}  // namespace irdesk
