// The Windows folders: the program's folder (GetModuleFileNameA), and the checks and paths of the
// settings file's place. Settings lie beside the program: there is no user's settings folder.
#pragma once

#include "platform/win32/windows_api.h"

#include "platform/text_codec.h"
#include "platform/user_folders.h"

namespace irdesk::win32 {

class Win32UserFolders final : public UserFolders {
 public:
  // text turns the program file's ANSI path into Text.
  explicit Win32UserFolders(TextCodec& text) : text_(text) {}

  Text ProgramFolder() override;
  char16_t PathSeparator() override { return u'\\'; }
  Text UserConfigFolder() override { return {}; }
  bool FileExistsOrCanBeCreated(const Text& fileName) override;
  bool CreateFolder(const Text& folder) override;
  Text AbsolutePath(const Text& path) override;
  WriteProblem WriteProblemOf(const Text& fileName) override;

 private:
  TextCodec& text_;
};

}  // namespace irdesk::win32
