// The whole of a file, for tests that check what a program wrote.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace irdesk::test_support {

// The file's bytes; empty when it cannot be read.
inline std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace irdesk::test_support
