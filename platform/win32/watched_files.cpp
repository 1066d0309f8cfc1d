#include "platform/win32/watched_files.h"

#include <cstddef>
#include <utility>

namespace irdesk::win32 {

Win32WatchedFiles::~Win32WatchedFiles() {
  for (FileWatch& watch : watches_) FindCloseChangeNotification(watch.change);
}

bool Win32WatchedFiles::ReadFileBytes(const Text& path, std::string& contents) {
  // Shared with every writer, as an editor that has the file open expects.
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size = {};
  bool ok = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) &&
            static_cast<uint64_t>(size.QuadPart) <= kWholeFileLimit;
  std::string bytes;
  char chunk[8192];
  while (ok) {
    DWORD got = 0;
    if (!::ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      bytes.append(chunk, got);
      ok = bytes.size() <= kWholeFileLimit;
    }
  }
  ::CloseHandle(file);
  if (ok) contents = std::move(bytes);
  return ok;
}

uint32_t Win32WatchedFiles::WatchFile(const Text& path, std::function<void()> changed) {
  size_t separator = path.find_last_of(u"\\/");
  Text folder =
      separator == Text::npos ? Text(u".") : path.substr(0, separator == 2 && path[1] == u':' ? 3 : separator);
  HANDLE change = FindFirstChangeNotificationW(Wide(folder), FALSE,
                                               FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE |
                                                   FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                                                   FILE_NOTIFY_CHANGE_SECURITY);
  if (change == INVALID_HANDLE_VALUE) return 0;
  do {
    ++lastWatch_;
  } while (lastWatch_ == 0);
  watches_.push_back({lastWatch_, change, std::move(changed)});
  return lastWatch_;
}

void Win32WatchedFiles::StopWatchingFile(uint32_t watch) {
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (watches_[i].id != watch) continue;
    FindCloseChangeNotification(watches_[i].change);
    watches_.erase(watches_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

void Win32WatchedFiles::AppendChangeHandles(std::vector<HANDLE>& handles) const {
  for (const FileWatch& watch : watches_) handles.push_back(watch.change);
}

void Win32WatchedFiles::DispatchChanges() {
  if (!signalled_) return;
  signalled_ = false;
  std::vector<uint32_t> due;
  for (FileWatch& watch : watches_) {
    if (WaitForSingleObject(watch.change, 0) != WAIT_OBJECT_0) continue;
    FindNextChangeNotification(watch.change);  // the next change signals it again
    due.push_back(watch.id);
  }
  for (uint32_t id : due) {
    std::function<void()> changed;
    for (const FileWatch& watch : watches_)
      if (watch.id == id) changed = watch.changed;
    if (changed) changed();  // a watch stopped by an earlier callback is not found
  }
}

}  // namespace irdesk::win32
