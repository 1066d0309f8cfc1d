// The Windows whole-file reads and file watches. A watch is a change notification of the file's
// folder (FindFirstChangeNotificationW). The read wait (Win32KernelObjects) waits on the watches'
// handles besides its own and tells a signalled one as window input; the message processing then
// runs the watches whose handles are signalled.
#pragma once

#include "platform/win32/windows_api.h"

#include <functional>
#include <string>
#include <vector>

#include "platform/watched_files.h"

namespace irdesk::win32 {

class Win32WatchedFiles final : public WatchedFiles {
 public:
  Win32WatchedFiles() = default;
  ~Win32WatchedFiles() override;
  Win32WatchedFiles(const Win32WatchedFiles&) = delete;
  Win32WatchedFiles& operator=(const Win32WatchedFiles&) = delete;

  bool ReadFileBytes(const Text& path, std::string& contents) override;
  uint32_t WatchFile(const Text& path, std::function<void()> changed) override;
  void StopWatchingFile(uint32_t watch) override;

  // For the read wait: how many watches there are, and their change handles appended to handles.
  size_t WatchCount() const { return watches_.size(); }
  void AppendChangeHandles(std::vector<HANDLE>& handles) const;
  // The wait saw a change handle signalled: the next DispatchChanges looks at them.
  void NoteChangeSignalled() { signalled_ = true; }
  // From the message processing: runs the callbacks of the watches whose change handles are
  // signalled, once the wait has seen one, and arms those handles for the next change.
  void DispatchChanges();

 private:
  struct FileWatch {
    uint32_t id = 0;
    HANDLE change = INVALID_HANDLE_VALUE;
    std::function<void()> changed;
  };
  std::vector<FileWatch> watches_;
  uint32_t lastWatch_ = 0;
  bool signalled_ = false;
};

}  // namespace irdesk::win32
