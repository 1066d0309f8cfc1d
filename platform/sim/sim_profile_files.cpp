/*
 * Answers the private-profile calls from the world's files: the file's text is parsed again for
 * each call by the common profile functions, and the call is recorded with its result. The reads
 * get that text through Contents, which asks the world directly or, while a read batch is open,
 * keeps one copy per file name. A write goes straight to the world's file and drops these copies,
 * so that later reads in the same batch see it.
 */
#include "platform/sim/sim_profile_files.h"

#include "platform/common/private_profile.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;

uint32_t SimProfileFiles::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                                   char* buffer, uint32_t size, const char* fileName) {
  // Only key reads count here. ReadProfileStrings with five keys and no batch open adds five.
  if (readBatchDepth == 0) ++readsOutsideBatches;
  uint32_t result = ProfileGetString(Contents(fileName), section, key, defaultValue, buffer, size);
  world.Record("GetPrivateProfileStringA", Args(section, key, defaultValue, size, fileName), result);
  return result;
}

std::vector<std::string> SimProfileFiles::ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                                             const char* defaultValue, uint32_t size,
                                                             const char* fileName) {
  world.Record("ReadProfileStrings", Args(section, std::to_string(keys.size()) + " keys", defaultValue, size, fileName),
               static_cast<int64_t>(keys.size()));
  std::vector<std::string> values;
  // One byte more than asked for, so that data() points at real storage even when size is 0.
  std::vector<char> buffer(size + 1);
  for (const std::string& key : keys) {
    const uint32_t copied = GetPrivateProfileStringA(section, key.c_str(), defaultValue, buffer.data(), size, fileName);
    values.emplace_back(buffer.data(), copied);
  }
  return values;
}

int32_t SimProfileFiles::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                                    const char* fileName) {
  int32_t result = 0;
  // Drops the copies of all files, not just fileName's, and does so even when the write then
  // fails.
  batchContents_.clear();  // the reads after a write take the file as it is then
  if (!failProfileWrites && fileName != nullptr) {
    std::string name = fileName;
    // Reads world.File and not Contents: in a batch, Contents would store the text from before
    // this write again, and later reads would miss the change.
    world.SetFile(name, ProfileWriteString(world.File(name), section, key, value));  // a change is seen by watches
    result = 1;
  }
  world.Record("WritePrivateProfileStringA", Args(section, key, value, fileName), result);
  return result;
}

int32_t SimProfileFiles::WriteProfileStrings(const char* section,
                                             const std::vector<std::pair<std::string, std::string>>& entries,
                                             const char* fileName) {
  for (const auto& [key, value] : entries) {
    // The entries written before a failure stay in the file. An empty list counts as success.
    if (WritePrivateProfileStringA(section, key.c_str(), value.c_str(), fileName) == 0) return 0;
  }
  return 1;
}

uint32_t SimProfileFiles::GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                                    const char* fileName) {
  uint32_t result = ProfileGetSection(Contents(fileName), section, buffer, size);
  world.Record("GetPrivateProfileSectionA", Args(section, size, fileName), result);
  return result;
}

std::vector<std::string> SimProfileFiles::ProfileKeyNames(const char* section, const char* fileName) {
  std::vector<std::string> names = irdesk::ProfileKeyNames(Contents(fileName), section);
  world.Record("ProfileKeyNames", Args(section, fileName), static_cast<int64_t>(names.size()));
  return names;
}

std::vector<std::string> SimProfileFiles::ProfileSectionNames(const char* fileName, std::string_view prefix) {
  std::vector<std::string> names = irdesk::ProfileSectionNames(Contents(fileName), prefix);
  world.Record("ProfileSectionNames", Args(fileName), static_cast<int64_t>(names.size()));
  return names;
}

void SimProfileFiles::EndReadBatch() {
  // Only the end of the outermost batch drops the copies: at depth 2 the first call keeps them and
  // the second clears them. A call with no batch open does nothing.
  if (readBatchDepth > 0 && --readBatchDepth == 0) batchContents_.clear();
}

std::optional<std::string> SimProfileFiles::Contents(const char* fileName) {
  const std::string name = fileName ? fileName : "";
  if (readBatchDepth == 0) return world.File(name);
  const auto [at, added] = batchContents_.try_emplace(name);
  // A missing file is kept too, as an empty optional, so a file that SetFile creates during the
  // batch still reads as missing.
  if (added) at->second = world.File(name);
  return at->second;
}

}  // namespace irdesk::sim
