// The user-folders fake: the program's folder (kProgramFolder), the user's settings folder, the
// folder checks over the world's files, and paths taken as Windows takes them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_world.h"
#include "platform/user_folders.h"

namespace irdesk::sim {

// The program folder the sim reports.
inline const Text kProgramFolder = u"C:\\irdesk";

class SimUserFolders : public UserFolders, public SimFake {
 public:
  explicit SimUserFolders(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================
  Text userConfigFolder;  // what UserConfigFolder returns; empty (none) as on Windows
  // Folders in which no file may be created: FileExistsOrCanBeCreated is false for a file in one
  // of them that is not among the world's files. Compared without regard to letter case.
  std::vector<Text> readOnlyFolders;
  // Every CreateFolder that succeeded, in order; one also leaves the world's missingFolders.
  std::vector<Text> createdFolders;
  bool failCreateFolder = false;
  // What WriteProblemOf gives for a file (lower case), besides a missing folder (the world's
  // missingFolders) and one of readOnlyFolders.
  std::map<std::string, WriteProblem> writeProblems;
  Text currentFolder = u"C:\\work";  // AbsolutePath puts it before a relative path

  // ===== UserFolders ============================================================================
  Text ProgramFolder() override;
  char16_t PathSeparator() override;
  Text UserConfigFolder() override;
  bool FileExistsOrCanBeCreated(const Text& fileName) override;
  bool CreateFolder(const Text& folder) override;
  Text AbsolutePath(const Text& path) override;
  WriteProblem WriteProblemOf(const Text& fileName) override;

 private:
  bool ExistsOrCanBeCreated(const std::string& name) const;
};

}  // namespace irdesk::sim
