#include "platform/win32/program_instance.h"

#include <shellapi.h>

namespace irdesk::win32 {
namespace {

constexpr char kInstanceMutex[] = "Local\\irdesk-single-instance";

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

void Win32ProgramInstance::ShowText(const Text& text, const Text& title) {
  MessageBoxW(nullptr, Wide(text), Wide(title), MB_OK | MB_ICONINFORMATION);
}

}  // namespace irdesk::win32
