// Standard output of a child process, taken a line at a time as it arrives.
#pragma once

#include <optional>
#include <string>

namespace irdesk::e2e {

// The first whole line of `buffered` (without its line end), removed from it; nothing while no
// line end has come.
inline std::optional<std::string> TakeLine(std::string& buffered) {
  size_t end = buffered.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffered.substr(0, end);
  buffered.erase(0, end + 1);
  return line;
}

}  // namespace irdesk::e2e
