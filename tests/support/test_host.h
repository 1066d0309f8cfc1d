// What tests need from the machine they run on, beyond the backend under test: this process's id
// and CPU time, environment variables set for one test, and a file in the temporary folder. The
// system-specific parts live in test_host_linux.cpp and test_host_win32.cpp, picked by CMake.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace irdesk::test_support {

uint32_t CurrentProcessId();

// User plus kernel CPU time this process has used since it started, in seconds.
double ProcessCpuSeconds();

// Sets (or, with nullopt, removes) an environment variable of this process until the end of the
// scope, where the old value comes back. The variable is the one the backend reads (on Windows the
// process environment block, not only the C runtime's copy).
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A file of the given contents in the system's temporary folder, removed at the end of the scope.
// path() is empty when it could not be written.
class TempFile {
 public:
  TempFile(const std::string& stem, const std::string& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace irdesk::test_support
