#include "platform/linux/linux_profile_files.h"

#include <malloc.h>
#include <sys/stat.h>

#include <functional>

#include "platform/common/private_profile.h"

namespace irdesk::linux_backend {

uint32_t LinuxProfileFiles::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                                     char* buffer, uint32_t size, const char* fileName) {
  if (fileName == nullptr) return ProfileIndex(std::nullopt).GetString(section, key, defaultValue, buffer, size);
  return profiles_.Index(fileName).GetString(section, key, defaultValue, buffer, size);
}

std::vector<std::string> LinuxProfileFiles::ReadProfileStrings(const char* section,
                                                               const std::vector<std::string>& keys,
                                                               const char* defaultValue, uint32_t size,
                                                               const char* fileName) {
  const ProfileIndex none(std::nullopt);
  const ProfileIndex& index = fileName == nullptr ? none : profiles_.Index(fileName);
  return index.GetStrings(section, keys, defaultValue, size);
}

int32_t LinuxProfileFiles::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                                      const char* fileName) {
  return Rewrite(fileName, [&](const std::optional<std::string>& contents) {
    return ProfileRewrite(contents, section, key, value);
  });
}

int32_t LinuxProfileFiles::WriteProfileStrings(const char* section,
                                               const std::vector<std::pair<std::string, std::string>>& entries,
                                               const char* fileName) {
  return Rewrite(fileName, [&](const std::optional<std::string>& contents) {
    return ProfileRewriteEntries(contents, section, entries);
  });
}

int32_t LinuxProfileFiles::Rewrite(
    const char* fileName, const std::function<std::optional<std::string>(const std::optional<std::string>&)>& change) {
  if (fileName == nullptr) return 0;
  profiles_.Drop();
  ProfileFileRead read = ReadProfileFile(fileName);
  if (read.outcome == ProfileFileRead::Outcome::kRefused) {
    profiles_.ReportRefusal(fileName, read, true);
    return 0;
  }
  // A file that is there but cannot be read is not rebuilt from nothing over the user's keys.
  if (read.outcome == ProfileFileRead::Outcome::kFailed) return 0;
  const std::optional<std::string> updated = change(read.contents);
  if (!updated) return 1;  // nothing to change
  std::string refusal;
  if (ReplaceFileAtomically(fileName, *updated, &refusal)) return 1;
  if (!refusal.empty()) {
    ProfileFileRead refused;
    refused.outcome = ProfileFileRead::Outcome::kRefused;
    refused.message = refusal;
    struct stat link {};
    if (lstat(fileName, &link) == 0) refused.version = FileVersion::Of(link);
    profiles_.ReportRefusal(fileName, refused, true);
  }
  return 0;
}

uint32_t LinuxProfileFiles::GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                                      const char* fileName) {
  if (fileName == nullptr) return ProfileIndex(std::nullopt).GetSection(section, buffer, size);
  return profiles_.Index(fileName).GetSection(section, buffer, size);
}

std::vector<std::string> LinuxProfileFiles::ProfileKeyNames(const char* section, const char* fileName) {
  if (fileName == nullptr) return {};
  return profiles_.Index(fileName).KeyNames(section);
}

void LinuxProfileFiles::ForgetParsedFiles() {
  profiles_.Drop();
  // The parse and what the reads made of it lay among longer-lived allocations: without a trim
  // the freed pages would stay resident for the rest of the run.
  malloc_trim(0);
}

std::vector<std::string> LinuxProfileFiles::ProfileSectionNames(const char* fileName, std::string_view prefix) {
  if (fileName == nullptr) return {};
  return profiles_.Index(fileName).SectionNames(prefix);
}

}  // namespace irdesk::linux_backend
