// The private-profile ("ini") format with the results of GetPrivateProfileStringA and
// WritePrivateProfileStringA, on file contents held in memory. The Linux backend runs it on real
// files (with an atomic rewrite), the sim on its in-memory files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace irdesk {

// contents is the file's bytes, or nullopt when there is no file. Copies the value of key in
// section (or defaultValue) into buffer, cut to size - 1 bytes and NUL-ended; returns the number of
// bytes copied without the NUL. Section and key match without regard to ASCII letter case.
uint32_t ProfileGetString(const std::optional<std::string>& contents, const char* section, const char* key,
                          const char* defaultValue, char* buffer, uint32_t size);

// The file's new contents after writing value under section and key: the file, the section or the
// key is created as needed, an existing value is replaced, every other line stays as it was.
std::string ProfileWriteString(const std::optional<std::string>& contents, const char* section, const char* key,
                               const char* value);

}  // namespace irdesk
