// UserFolders over Linux (platform/user_folders.h): the program's folder from /proc/self/exe, the
// XDG settings folder, and paths as the system's bytes, which go through Windows-1252 unchanged.
// (Not the per-user runtime folder that irdesk shares with irsim: that is user_folder.h.)
#pragma once

#include "platform/user_folders.h"

namespace irdesk::linux_backend {

class LinuxUserFolders final : public UserFolders {
 public:
  Text ProgramFolder() override;
  char16_t PathSeparator() override;
  Text UserConfigFolder() override;
  bool FileExistsOrCanBeCreated(const Text& fileName) override;
  bool CreateFolder(const Text& folder) override;
  Text AbsolutePath(const Text& path) override;
  WriteProblem WriteProblemOf(const Text& fileName) override;
};

}  // namespace irdesk::linux_backend
