#include "platform/linux/linux_user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/common/cp1252.h"
#include "platform/linux/profile_file.h"

namespace irdesk::linux_backend {

Text LinuxUserFolders::ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return u".";
  std::string folder(path, static_cast<size_t>(length));
  size_t slash = folder.rfind('/');
  folder = slash == 0 ? "/" : folder.substr(0, slash);
  // The bytes go through Windows-1252 and come back unchanged when the system opens the file.
  return Cp1252ToText(folder);
}

char16_t LinuxUserFolders::PathSeparator() { return u'/'; }

Text LinuxUserFolders::UserConfigFolder() { return Cp1252ToText(ConfigHome()); }

bool LinuxUserFolders::FileExistsOrCanBeCreated(const Text& fileName) {
  std::string path;
  return Cp1252FromText(fileName, path) && linux_backend::FileExistsOrCanBeCreated(path);
}

bool LinuxUserFolders::CreateFolder(const Text& folder) {
  std::string path;
  return Cp1252FromText(folder, path) && CreateFolders(path);
}

WriteProblem LinuxUserFolders::WriteProblemOf(const Text& fileName) {
  std::string path;
  if (!Cp1252FromText(fileName, path)) return WriteProblem::kNoFolder;  // no name the system has
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return WriteProblem::kNotRegularFile;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return WriteProblem::kNoFolder;
  // The file is written anew beside the old one and renamed over it: the folder must take files.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return WriteProblem::kFolderNotWritable;
  return WriteProblem::kNone;
}

Text LinuxUserFolders::AbsolutePath(const Text& path) {
  std::string bytes;
  if (!Cp1252FromText(path, bytes)) return path;
  return Cp1252ToText(linux_backend::AbsolutePath(bytes));
}

}  // namespace irdesk::linux_backend
