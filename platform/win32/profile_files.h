// The Windows private-profile files: kernel32's own GetPrivateProfileStringA,
// WritePrivateProfileStringA and GetPrivateProfileSectionA, and the two readings built on them.
#pragma once

#include "platform/win32/windows_api.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/private_profile.h"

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
  // One WritePrivateProfileStringA per entry, up to the first failure: kernel32 has no call that
  // writes several keys and keeps the others.
  int32_t WriteProfileStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& entries,
                              const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  // GetPrivateProfileStringA's listing of the section's key names (a null key), in room enough.
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;
  // GetPrivateProfileSectionNamesA in room enough, later names equal in ASCII letter case dropped.
  std::vector<std::string> ProfileSectionNames(const char* fileName, std::string_view prefix) override;
  void ForgetParsedFiles() override {}  // kernel32 reads the file at each call: nothing is kept here
  // In a batch, the key reads of a section answer from one listing of it (ProfileListing, taken
  // by the batch's first read of the section), each key that the listing does not cover through
  // its own GetPrivateProfileStringA; kernel32 parses the file for every call, and looks a key up
  // in a time that grows with the section. A write ends the listings' use: the next read lists
  // the section as written.
  void BeginReadBatch() override { ++batchDepth_; }
  void EndReadBatch() override;

  // How many calls of kernel32's private-profile reads have been made (a figure for tests and
  // benchmarks: each parses the file).
  uint64_t KernelReads() const { return kernelReads_; }

 private:
  // The batch's listing of section in fileName; null when it cannot stand in for the per-key
  // calls (or outside a batch).
  const ProfileListing* BatchListing(const char* section, const char* fileName);

  int batchDepth_ = 0;
  // By file name and section, as the reads name them; nullopt where the listing cannot stand in.
  std::map<std::pair<std::string, std::string>, std::optional<ProfileListing>> listings_;
  uint64_t kernelReads_ = 0;
};

}  // namespace irdesk::win32
