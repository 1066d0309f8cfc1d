/*
 * Answers for the process id, CPU time and scoped environment variables with POSIX calls;
 * ScopedEnvironment sets and restores through the same Put.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/test_host.h"

namespace irdesk::test_support {

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // 2 s and 500000 us give 2.5.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

namespace {

// An empty string is set as a value; only nullopt removes the variable.
void Put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied before Put, which may invalidate the pointer.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  Put(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { Put(name_, old_); }

}  // namespace irdesk::test_support
