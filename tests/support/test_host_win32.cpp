/*
 * Gets the process id and CPU time and swaps environment variables for a scope, all through Win32
 * calls.
 */
#include <windows.h>

#include <vector>

#include "tests/support/test_host.h"

namespace irdesk::test_support {

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  auto seconds = [](const FILETIME& t) {
    // FILETIME counts 100 ns units: 25000000 of them are 2.5 s.
    return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // The size query counts the closing null and the second call does not, so a value that fits has
  // length < size. A variable that is not set gives 0 and leaves old_ without a value.
  DWORD size = GetEnvironmentVariableA(name_.c_str(), nullptr, 0);
  if (size > 0) {
    std::vector<char> old(size);
    DWORD length = GetEnvironmentVariableA(name_.c_str(), old.data(), size);
    if (length < size) old_ = std::string(old.data(), length);
  }
  SetEnvironmentVariableA(name_.c_str(), value ? value->c_str() : nullptr);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableA(name_.c_str(), old_ ? old_->c_str() : nullptr); }

}  // namespace irdesk::test_support
