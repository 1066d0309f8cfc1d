// Whole-file reads and atomic replacement, for the private-profile calls.
#pragma once

#include <optional>
#include <string>

namespace irdesk::linux_backend {

// The file's bytes, or nullopt when it does not exist or cannot be read; *missing (when given)
// tells the first from the second.
std::optional<std::string> ReadWholeFile(const std::string& path, bool* missing = nullptr);

// Replaces the file's contents so that a reader sees either the old or the new bytes, never a
// part: writes a temporary file in the same folder, flushes it to disk and renames it over the
// file. A link is followed (the link stays, its target is replaced); the mode of an existing file
// is kept, a new one gets 0666 less the umask. False (and the file untouched) on failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents);

}  // namespace irdesk::linux_backend
