#include "platform/win32/other_programs.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

namespace irdesk::win32 {

Handle Win32OtherPrograms::FindWindowA(const char* windowName) { return FromWin(::FindWindowA(nullptr, windowName)); }

int32_t Win32OtherPrograms::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  return Result(::PostMessageA(ToWindow(window), message, wParam, lParam));
}

std::string SystemErrorText(DWORD error);

bool Win32OtherPrograms::StartProcess(const char* commandLine, int32_t showState, std::string* failure) {
  if (commandLine == nullptr) return false;
  std::string line = commandLine;  // CreateProcessA may write into the command line
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showState);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    if (failure != nullptr) *failure = SystemErrorText(GetLastError());
    return false;
  }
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

bool Win32OtherPrograms::BringWindowToFront(Handle window) {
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

namespace {

// The file name of the program that owns window, without its folder; empty when the process
// cannot be asked (one of another user, or ended meanwhile).
Text ProgramOfWindow(HWND window) {
  DWORD processId = 0;
  if (GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  std::vector<wchar_t> path(MAX_PATH);
  DWORD length = 0;
  for (;;) {
    length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length)) break;
    length = 0;
    // Too small a buffer is the one failure that more room mends; a path is at most 32767 long.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) break;
    path.resize(path.size() * 4);
  }
  ::CloseHandle(process);
  Text name(reinterpret_cast<const char16_t*>(path.data()), length);
  const size_t slash = name.find_last_of(u"\\/");
  return slash == Text::npos ? name : name.substr(slash + 1);
}

}  // namespace

ForegroundWindowInfo Win32OtherPrograms::ForegroundWindow() {
  ForegroundWindowInfo info;
  HWND window = GetForegroundWindow();
  if (window == nullptr) return info;
  info.window = FromWin(window);
  // The length may be more than the text (never less): the copy's count is the one that holds.
  std::vector<wchar_t> title(static_cast<size_t>(std::max(GetWindowTextLengthW(window), 0)) + 1);
  const int copied = GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
  info.title.assign(reinterpret_cast<const char16_t*>(title.data()), static_cast<size_t>(std::max(copied, 0)));
  info.program = ProgramOfWindow(window);
  return info;
}

bool Win32OtherPrograms::SendKeyInput(const std::vector<KeyInput>& keys) {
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

bool Win32OtherPrograms::SendClickInput(Handle window, int32_t clicks) {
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

// The system's own wording of an error code (ANSI), without the line break it ends with.
std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(error) : message;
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

Win32OtherPrograms::~Win32OtherPrograms() {
  for (const auto& [id, process] : started_) ::CloseHandle(process);
}

void Win32OtherPrograms::ForgetEnded() {
  for (auto it = started_.begin(); it != started_.end();) {
    if (WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT) {
      ++it;
    } else {
      ::CloseHandle(it->second);
      it = started_.erase(it);
    }
  }
}

ProgramId Win32OtherPrograms::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment,
                                           std::string* failure) {
  ForgetEnded();
  std::string line = commandLine;  // CreateProcessA may write into the command line
  std::string block = EnvironmentBlockWith(environment);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block.data(), nullptr, &startup, &process)) {
    if (failure != nullptr) *failure = SystemErrorText(GetLastError());
    return 0;
  }
  // Not waited for: the process handle stays only to ask whether the program runs still.
  ::CloseHandle(process.hThread);
  const ProgramId id = nextId_++;
  started_.emplace(id, process.hProcess);
  return id;
}

bool Win32OtherPrograms::ProgramRunning(ProgramId id) {
  const auto it = started_.find(id);
  if (it == started_.end()) return false;
  if (WaitForSingleObject(it->second, 0) == WAIT_TIMEOUT) return true;
  ::CloseHandle(it->second);
  started_.erase(it);
  return false;
}

bool Win32OtherPrograms::OpenDocument(const Text& path) {
  HINSTANCE result = ShellExecuteW(window_.MainWindow(), L"open", Wide(path), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;  // values up to 32 are errors
}

}  // namespace irdesk::win32
