#include "platform/win32/user_folders.h"

#include <string>

namespace irdesk::win32 {
namespace {

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Text Win32UserFolders::ProgramFolder() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut off: try again with more room
  }
  size_t slash = path.find_last_of('\\');
  path.resize(slash == std::string::npos ? 0 : slash);
  return text_.FromAnsi(path);
}

bool Win32UserFolders::FileExistsOrCanBeCreated(const Text& fileName) {
  std::wstring file(Wide(fileName));
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  std::wstring folder = file.substr(0, slash);
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  if (!IsFolder(folder)) return false;
  // Rights on Windows are access lists: whether a file may be made there, only making one tells.
  std::wstring probe = folder + (folder.back() == L'\\' ? L"" : L"\\") + L"irdesk-" +
                       std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()) + L".tmp";
  HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(made);
  return true;
}

bool Win32UserFolders::CreateFolder(const Text& folder) {
  std::wstring path(Wide(folder));
  if (path.empty()) return false;
  // Every folder on the way, from the top; the ones that exist (a drive, a share) refuse quietly.
  for (size_t end = path.find_first_of(L"\\/", 0); end != std::wstring::npos;
       end = path.find_first_of(L"\\/", end + 1)) {
    if (end > 0 && path[end - 1] != L':' && path[end - 1] != L'\\' && path[end - 1] != L'/') {
      CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    }
  }
  CreateDirectoryW(path.c_str(), nullptr);
  return IsFolder(path);
}

WriteProblem Win32UserFolders::WriteProblemOf(const Text& fileName) {
  std::wstring file(Wide(fileName));
  const DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return WriteProblem::kNotRegularFile;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return WriteProblem::kReadOnly;
    // Written in place: opening it for writing, without writing, tells whether that is allowed.
    HANDLE open = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (open == INVALID_HANDLE_VALUE) return WriteProblem::kReadOnly;
    ::CloseHandle(open);
    return WriteProblem::kNone;
  }
  size_t slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return WriteProblem::kNoFolder;
  std::wstring folder = file.substr(0, slash);
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  if (!IsFolder(folder)) return WriteProblem::kNoFolder;
  return FileExistsOrCanBeCreated(fileName) ? WriteProblem::kNone : WriteProblem::kFolderNotWritable;
}

Text Win32UserFolders::AbsolutePath(const Text& path) {
  if (path.empty()) return path;
  DWORD size = GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(Wide(path), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return Text(full.begin(), full.end());
}

}  // namespace irdesk::win32
