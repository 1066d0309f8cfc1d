// The Windows private-profile files: kernel32's own GetPrivateProfileStringA,
// WritePrivateProfileStringA and GetPrivateProfileSectionA, and the two readings built on them.
#pragma once

#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/profile_files.h"

namespace irdesk::win32 {

class Win32ProfileFiles final : public ProfileFiles {
 public:
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override;
  // From one GetPrivateProfileSectionA listing of the section where that gives the per-key
  // results (ProfileListing); each key it does not cover, and every key of a Unicode file or
  // under a multi-byte code page, through its own GetPrivateProfileStringA.
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  // GetPrivateProfileStringA's listing of the section's key names (a null key), in room enough.
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;
  // GetPrivateProfileSectionNamesA in room enough, later names equal in ASCII letter case dropped.
  std::vector<std::string> ProfileSectionNames(const char* fileName) override;
};

}  // namespace irdesk::win32
