// Where files lie: the program's own folder, the user's settings folder, and the folders and
// paths the settings file's place is worked out with.
#pragma once

#include "platform/types.h"

namespace irdesk {

// Why a settings file cannot be written as the profile writer writes it.
enum class WriteProblem {
  kNone,               // nothing speaks against it
  kNoFolder,           // its folder does not exist
  kFolderNotWritable,  // its folder is not the user's to write (on Linux the file is written anew, then renamed)
  kReadOnly,           // the file is read-only (Windows writes it in place)
  kNotRegularFile,     // what has the file's name is no regular file (a folder, a FIFO, a device)
};

class UserFolders {
 public:
  virtual ~UserFolders() = default;

  // The folder that holds the program file, without a trailing separator, and the separator that
  // joins a file name to it ("\" on Windows, "/" on Linux).
  virtual Text ProgramFolder() = 0;
  virtual char16_t PathSeparator() = 0;
  // The folder that holds this user's settings of programs whose own folder is not the user's,
  // without a trailing separator: on Linux $XDG_CONFIG_HOME, or $HOME/.config when that is unset,
  // empty or not an absolute path; empty when there is none (no usable HOME either). Windows has
  // none: its programs keep their settings beside them, as an installation there is the user's.
  virtual Text UserConfigFolder() = 0;
  // True when the file exists, or when this user may create it: its folder exists and the user
  // may write in it. False for a name without a folder part.
  virtual bool FileExistsOrCanBeCreated(const Text& fileName) = 0;
  // Creates the folder and every missing folder above it; folders created are this user's alone
  // (mode 0700 on Linux). True when the folder exists afterwards.
  virtual bool CreateFolder(const Text& folder) = 0;
  // The path as an absolute one: a relative path is taken from the current folder. The path
  // itself when it cannot be made absolute.
  virtual Text AbsolutePath(const Text& path) = 0;
  // What speaks against writing fileName, as far as the system can tell without writing it.
  virtual WriteProblem WriteProblemOf(const Text& fileName) = 0;
};

}  // namespace irdesk
