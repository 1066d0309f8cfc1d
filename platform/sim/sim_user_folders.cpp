/*
 * Answers where the program's folders are and whether a file can be written, from the world's
 * files and the lists a test sets, without touching a disk. FileExistsOrCanBeCreated and
 * WriteProblemOf share one check of existing files and read-only folders, but only WriteProblemOf
 * also looks at scripted problems and missing folders. CreateFolder takes a folder off the world's
 * missing ones, which changes later answers of WriteProblemOf.
 */
#include "platform/sim/sim_user_folders.h"

#include <algorithm>
#include <string>

#include "platform/common/cp1252.h"
#include "platform/common/utf8.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Lower;

Text SimUserFolders::ProgramFolder() {
  world.Record("ProgramFolder", "", 0);
  return kProgramFolder;
}

char16_t SimUserFolders::PathSeparator() {
  world.Record("PathSeparator", "", 0);
  return u'\\';
}

Text SimUserFolders::UserConfigFolder() {
  world.Record("UserConfigFolder", "", 0);
  return userConfigFolder;
}

namespace {

// Files are named in the ANSI code page, as the profile calls name them.
std::string FileNameOf(const Text& fileName) {
  std::string name;
  // A name with characters outside the code page falls back to UTF-8, so it still has a name to
  // look up and record.
  if (!Cp1252FromText(fileName, name)) name = Utf8FromText(fileName);
  return name;
}

}  // namespace

bool SimUserFolders::ExistsOrCanBeCreated(const std::string& name) const {
  const size_t slash = name.find_last_of("\\/");
  bool result = world.File(name).has_value();
  // An existing file passes even in a read-only folder. A new one needs a folder in its name.
  if (!result && slash != std::string::npos) {
    const std::string folder = Lower(name.substr(0, slash));
    result = std::none_of(readOnlyFolders.begin(), readOnlyFolders.end(), [&](const Text& readOnly) {
      std::string bytes;
      // Only the folder itself matches: with "C:\Data" read-only, "c:\data\a.txt" is refused but
      // "c:\data\sub\a.txt" is not.
      return Cp1252FromText(readOnly, bytes) && Lower(bytes) == folder;
    });
  }
  return result;
}

bool SimUserFolders::FileExistsOrCanBeCreated(const Text& fileName) {
  const std::string name = FileNameOf(fileName);
  const bool result = ExistsOrCanBeCreated(name);
  world.Record("FileExistsOrCanBeCreated", name, result);
  return result;
}

bool SimUserFolders::CreateFolder(const Text& folder) {
  const bool result = !failCreateFolder && !folder.empty();
  if (result) {
    createdFolders.push_back(folder);
    std::string name;
    Cp1252FromText(folder, name);
    // Compares exact bytes, so missingFolders must hold its names in lower case.
    std::erase(world.missingFolders, Lower(name));
  }
  world.Record("CreateFolder", Utf8FromText(folder), result);
  return result;
}

WriteProblem SimUserFolders::WriteProblemOf(const Text& fileName) {
  const std::string name = FileNameOf(fileName);
  const std::string lower = Lower(name);
  const size_t slash = lower.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? "" : lower.substr(0, slash);
  WriteProblem result = WriteProblem::kNone;
  // The order decides: a scripted problem wins, under the whole name in lower case, then a missing
  // folder, even if the world has the file.
  if (auto scripted = writeProblems.find(lower); scripted != writeProblems.end()) {
    result = scripted->second;
  } else if (std::find(world.missingFolders.begin(), world.missingFolders.end(), folder) !=
             world.missingFolders.end()) {
    result = WriteProblem::kNoFolder;
  } else if (!ExistsOrCanBeCreated(name)) {
    result = WriteProblem::kFolderNotWritable;
  }
  world.Record("WriteProblemOf", name, static_cast<int64_t>(result));
  return result;
}

Text SimUserFolders::AbsolutePath(const Text& path) {
  // Absolute as Windows sees it: a drive and a separator, or a separator first (the root of the
  // current drive, or a share).
  const bool absolute = (path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/')) ||
                        (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
  // With "C:\Work" as the current folder, "logs\a.txt" becomes "C:\Work\logs\a.txt". An empty path
  // stays empty, and ".." is not resolved.
  Text result = absolute || path.empty() ? path : currentFolder + u'\\' + path;
  world.Record("AbsolutePath", Utf8FromText(path), static_cast<int64_t>(result.size()));
  return result;
}

}  // namespace irdesk::sim
