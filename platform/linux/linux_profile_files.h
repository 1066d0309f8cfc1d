// ProfileFiles over Linux (platform/profile_files.h): the Windows semantics of the private-profile
// calls (platform/common/private_profile.h) over the settings file's own reads and atomic rewrites
// (profile_file.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/profile_file.h"
#include "platform/profile_files.h"

namespace irdesk::linux_backend {

class LinuxProfileFiles final : public ProfileFiles {
 public:
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override;
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override;
  // One reading and one atomic rewrite for all of them.
  int32_t WriteProfileStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& entries,
                              const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;
  std::vector<std::string> ProfileSectionNames(const char* fileName, std::string_view prefix) override;
  void ForgetParsedFiles() override;
  void BeginReadBatch() override { profiles_.BeginBatch(); }
  void EndReadBatch() override { profiles_.EndBatch(); }

  // How many times a settings file has been read, and parsed (figures for tests and benchmarks).
  uint64_t Readings() const { return profiles_.Readings(); }
  uint64_t Parses() const { return profiles_.Parses(); }

 private:
  // Reads the file, and replaces it with change(contents) unless that is nullopt (nothing changes).
  int32_t Rewrite(const char* fileName,
                  const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change);

  // The settings file, parsed once for as long as it is unchanged (dropped by every write).
  ProfileCache profiles_;
};

}  // namespace irdesk::linux_backend
