#include "platform/win32/program_instance.h"

#include <shellapi.h>

#include <string>

#include "platform/win32/running_copy.h"
#include "platform/win32/text_codec.h"

namespace irdesk::win32 {
namespace {

constexpr char kInstanceMutex[] = "Local\\irdesk-single-instance";

// Writes text to out: a console as text, a pipe or a file (a shell's redirection) in the ANSI
// code page, as a console program's output would come. False when out is none of them.
bool WriteText(HANDLE out, const Text& text) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(out);
  DWORD written = 0;
  if (type == FILE_TYPE_CHAR &&
      WriteConsoleW(out, Wide(text), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE) {
    return true;
  }
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE && type != FILE_TYPE_DISK) return false;
  std::string bytes;
  if (!Win32TextCodec().ToAnsi(text, bytes)) return false;  // a character the code page lacks: the box shows it
  return WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
         written == bytes.size();
}

}  // namespace

Win32ProgramInstance::~Win32ProgramInstance() {
  if (instanceMutex_ != nullptr) ::CloseHandle(instanceMutex_);
}

std::vector<Text> Win32ProgramInstance::ProgramArguments() {
  std::vector<Text> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
  LocalFree(list);
  return arguments;
}

bool Win32ProgramInstance::AnotherInstanceRunning() {
  if (instanceMutex_ != nullptr) return false;  // this program holds the claim
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
  if (mutex == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // held by a program we may not open
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return true;
  }
  instanceMutex_ = mutex;  // kept until this backend (the program) ends
  return false;
}

std::optional<RunningCopy> Win32ProgramInstance::ShowRunningCopy() {
  const UINT message = RegisterWindowMessageA(kShowWindowMessage);
  if (message == 0) return std::nullopt;
  // This program's own window has the class too: the copy that runs is another process.
  for (HWND window = FindWindowExA(nullptr, nullptr, kMainWindowClass, nullptr); window != nullptr;
       window = FindWindowExA(nullptr, window, kMainWindowClass, nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) continue;
    // The user started this program: it may hand the front to the copy that runs.
    AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, message, 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0 && answer == 1) {
      const std::string id = std::to_string(process);
      return RunningCopy{true, u"process " + Text(id.begin(), id.end())};
    }
  }
  return std::nullopt;
}

void Win32ProgramInstance::ShowText(const Text& text, const Text& title) {
  // A program with a window has no console of its own. The text goes to the standard output its
  // starter gave it (a pipe or a file), else to the console of the command shell that started it,
  // else into a box.
  // As a line of output, the text ends in a line break.
  const Text lines = text.ends_with(u"\n") ? text : text + u"\r\n";
  if (WriteText(GetStdHandle(STD_OUTPUT_HANDLE), lines)) return;
  if (AttachConsole(ATTACH_PARENT_PROCESS)) {
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    // The shell has shown its prompt already: the text begins on a line of its own.
    const bool shown = console != INVALID_HANDLE_VALUE && WriteText(console, u"\r\n" + lines);
    if (console != INVALID_HANDLE_VALUE) ::CloseHandle(console);
    FreeConsole();
    if (shown) return;
  }
  MessageBoxW(nullptr, Wide(text), Wide(title), MB_OK | MB_ICONINFORMATION);
}

}  // namespace irdesk::win32
