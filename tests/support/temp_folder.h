// A private folder under /tmp for one test, removed with everything in it at the end. /tmp and
// not $TMPDIR: tests put Unix sockets in it, whose paths must stay short.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace irdesk::test_support {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/irdesk-test-XXXXXX";  // mkdtemp makes it with mode 0700
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace irdesk::test_support
