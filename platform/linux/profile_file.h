// Whole-file reads and atomic replacement, for the private-profile calls; and the folders that a
// settings file may lie in.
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

// The folder for a user's settings: $XDG_CONFIG_HOME when it is an absolute path, else
// $HOME/.config when HOME is one; empty when neither is.
std::string ConfigHome();

// Whether the file exists, or its folder exists and this user may write and enter it.
bool FileExistsOrCanBeCreated(const std::string& path);

// mkdir -p with mode 0700 for every folder it makes (the umask may not widen it). True when the
// path is a folder afterwards.
bool CreateFolders(const std::string& path);

// path when absolute, else the current folder, "/" and path; path when the current folder is
// unknown.
std::string AbsolutePath(const std::string& path);

}  // namespace irdesk::linux_backend
