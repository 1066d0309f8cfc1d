// A stand-in for c:\windows\system32\shutdown.exe in the Wine prefix of the end-to-end tests: it
// shuts nothing down, it only appends one line to a record file and ends with exit code 0.
//
// The line is "show=N|" followed by the command line exactly as this process received it, N being
// the show state it was started with (-1 when the starter gave none). The record file is the value
// of IRDESK_SHUTDOWN_RECORD, inherited from the test through the program that starts this one;
// without it, shutdown-record.txt in this program's own folder.
#include <windows.h>

#include <string>

namespace {

std::string RecordPath() {
  char path[MAX_PATH] = {};
  DWORD length = GetEnvironmentVariableA("IRDESK_SHUTDOWN_RECORD", path, sizeof path);
  if (length > 0 && length < sizeof path) return std::string(path, length);
  length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string own(path, length < sizeof path ? length : 0);
  size_t slash = own.find_last_of('\\');
  return (slash == std::string::npos ? std::string(".") : own.substr(0, slash)) + "\\shutdown-record.txt";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow : -1;
  std::string line = "show=" + std::to_string(show) + "|" + GetCommandLineA() + "\r\n";
  HANDLE file = CreateFileA(RecordPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size() ? 0 : 1;
}
