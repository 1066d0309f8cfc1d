// The profile-files fake: the private-profile calls over the world's files, with the Windows
// semantics of platform/common/private_profile.h. A write changes the file as SetFile does, so
// that the file watches see it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile_files.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

class SimProfileFiles : public ProfileFiles, public SimFake {
 public:
  explicit SimProfileFiles(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================
  bool failProfileWrites = false;  // every WritePrivateProfileStringA fails
  int readBatchDepth = 0;          // the read batches open now (not recorded)
  int readsOutsideBatches = 0;     // the key reads made with no read batch open

  // ===== ProfileFiles ===========================================================================
  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override;
  // Recorded as "ReadProfileStrings(section, N keys, default, size, file)", then answered with
  // one GetPrivateProfileStringA per key (recorded as those are): the sim's files are in memory.
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override;
  // One WritePrivateProfileStringA per entry (recorded as those are), up to the first failure.
  int32_t WriteProfileStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& entries,
                              const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;
  std::vector<std::string> ProfileSectionNames(const char* fileName, std::string_view prefix) override;
  void ForgetParsedFiles() override {}  // its files are in memory already
  // As a real backend: a batch's reads of a file answer from the file as the batch's first read
  // of it found it (again after a write), whatever changes it meanwhile.
  void BeginReadBatch() override { ++readBatchDepth; }
  void EndReadBatch() override;

 private:
  // The contents that a read of fileName answers from.
  std::optional<std::string> Contents(const char* fileName);

  std::map<std::string, std::optional<std::string>> batchContents_;  // by file name
};

}  // namespace irdesk::sim
