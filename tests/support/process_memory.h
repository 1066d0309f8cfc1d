// The memory figures of this process that Linux keeps, for the tests and benchmarks that bound
// what a piece of the program takes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace irdesk::test_support {

// A figure of /proc/self/status in bytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long long StatusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size()) * 1024;
  }
  return -1;
}

}  // namespace irdesk::test_support
