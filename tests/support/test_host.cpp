/*
 * Writes a test's contents to a temporary file and removes that file again when the object goes.
 */
#include "tests/support/test_host.h"

#include <filesystem>
#include <fstream>

namespace irdesk::test_support {

TempFile::TempFile(const std::string& stem, const std::string& contents) {
  static int count = 0;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) return;
  // Process id and counter keep names apart across parallel test runs and within one.
  std::filesystem::path path =
      folder / (stem + "-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++count) + ".tmp");
  std::ofstream file(path, std::ios::binary);
  file << contents;
  file.close();
  // close() flushes, so a write that failed late shows here.
  if (file) path_ = path.string();
}

TempFile::~TempFile() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace irdesk::test_support
