// Win32Os: the services forwarded to kernel32 and user32 (the window itself is main_window.cpp,
// discovery hid_discovery.cpp).
#include "platform/win32/win32_os.h"

#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/hid_interface.h"
#include "platform/common/irsim_protocol.h"
#include "platform/common/private_profile.h"
#include "platform/win32/irsim_client.h"

namespace irdesk::win32 {
namespace {

constexpr char kInstanceMutex[] = "Local\\irdesk-single-instance";
// NTSTATUS values of an OVERLAPPED's Internal (ntstatus.h, which clashes with windows.h).
constexpr ULONG_PTR kStatusSuccess = 0;
constexpr ULONG_PTR kStatusUnsuccessful = 0xC0000001u;

}  // namespace

Win32Os::Win32Os()
    : OsServices(*this, *this, *this, *this, *this, *this, *this, *this, *this, *this), arrivalMessage_(RegisterWindowMessageA(irsim::kArrivalMessage)) {}

Win32Os::~Win32Os() {
  if (window_ != nullptr) {
    HWND window = window_;
    ::SetWindowLongA(window, GWLP_USERDATA, 0);  // no events into a backend that is going
    window_ = nullptr;
    logBox_ = nullptr;
    DestroyWindow(window);
  }
  for (auto& registration : arrivalRegistrations_) ::UnregisterDeviceNotification(ToWin(registration.first));
  // A record whose read is still pending may yet be written by the system: it is left allocated.
  for (auto& read : reads_)
    if (read.second.overlapped != nullptr && !HasOverlappedIoCompleted(read.second.overlapped.get()))
      (void)read.second.overlapped.release();
  for (auto& read : retiredReads_)
    if (!HasOverlappedIoCompleted(read.get())) (void)read.release();
  if (instanceMutex_ != nullptr) ::CloseHandle(instanceMutex_);
  CloseAllSockets();
  for (FileWatch& watch : fileWatches_) FindCloseChangeNotification(watch.change);
}

// --- Text at the boundary -------------------------------------------------------------------------

bool Win32Os::ToAnsi(const Text& text, std::string& out) {
  if (text.empty()) {
    out.clear();
    return true;
  }
  int length = static_cast<int>(text.size());
  UINT codePage = GetACP();
  // UTF-8 as the ANSI code page takes neither flag; everything but a lone surrogate maps.
  bool utf8 = codePage == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  int bytes = WideCharToMultiByte(codePage, flags, Wide(text), length, nullptr, 0, nullptr, usedDefaultOut);
  if (bytes <= 0 || usedDefault) return false;
  std::string converted(static_cast<size_t>(bytes), '\0');
  bytes = WideCharToMultiByte(codePage, flags, Wide(text), length, converted.data(), bytes, nullptr, usedDefaultOut);
  if (bytes <= 0 || usedDefault) return false;
  converted.resize(static_cast<size_t>(bytes));
  out = std::move(converted);
  return true;
}

Text Win32Os::FromAnsi(std::string_view bytes) {
  if (bytes.empty()) return {};
  int length = static_cast<int>(bytes.size());
  int chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
  if (chars <= 0) return {};
  Text text(static_cast<size_t>(chars), u'\0');
  chars = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, reinterpret_cast<wchar_t*>(text.data()), chars);
  text.resize(static_cast<size_t>(chars > 0 ? chars : 0));
  return text;
}

// --- Private-profile files ------------------------------------------------------------------------

uint32_t Win32Os::GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                           char* buffer, uint32_t size, const char* fileName) {
  return ::GetPrivateProfileStringA(section, key, defaultValue, buffer, size, fileName);
}

namespace {

// The listing of section (as ProfileListing takes it), or nullopt when the listing cannot stand
// in for the per-key calls: a file that starts with a byte-order mark is Unicode, and kernel32's
// ANSI listing of it may show a name in a "best fit" spelling that a per-key call, which compares
// the names as Unicode, does not match; under a multi-byte code page a cut at size - 1 bytes
// falls differently. A file that cannot be opened to look is left to the per-key calls too.
std::optional<std::string> SectionListing(const char* section, const char* fileName) {
  CPINFO codePage = {};
  if (!GetCPInfo(CP_ACP, &codePage) || codePage.MaxCharSize != 1) return std::nullopt;
  constexpr DWORD kFirstSize = 1u << 16;
  constexpr DWORD kLargestSize = 1u << 28;
  DWORD firstSize = kFirstSize;
  HANDLE file = ::CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    unsigned char start[3] = {};
    DWORD got = 0;
    BOOL read = ::ReadFile(file, start, sizeof start, &got, nullptr);
    // The listing of an ANSI file is never longer than the file (a line end becomes one NUL).
    LARGE_INTEGER length = {};
    if (GetFileSizeEx(file, &length) && length.QuadPart + 16 > firstSize && length.QuadPart < kLargestSize) {
      firstSize = static_cast<DWORD>(length.QuadPart + 16);
    }
    ::CloseHandle(file);
    if (!read) return std::nullopt;
    const bool unicode = (got >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) || (start[0] == 0xFE && start[1] == 0xFF))) ||
                         (got == 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF);
    if (unicode) return std::nullopt;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return std::nullopt;
  }
  // A listing that fills the buffer (the count is its size less 2) may have been cut: try with
  // twice the room.
  for (DWORD size = firstSize; size <= kLargestSize; size *= 2) {
    std::string listing(size, '\0');
    const DWORD copied = ::GetPrivateProfileSectionA(section, listing.data(), size, fileName);
    if (copied < size - 2) {
      listing.resize(copied);
      return listing;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Win32Os::ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                                     const char* defaultValue, uint32_t size, const char* fileName) {
  std::optional<ProfileListing> listing;
  if (section != nullptr && fileName != nullptr && size > 0) {
    if (std::optional<std::string> text = SectionListing(section, fileName)) listing.emplace(*text);
  }
  std::vector<std::string> values;
  values.reserve(keys.size());
  std::vector<char> buffer(size + 1);
  for (const std::string& key : keys) {
    const uint32_t copied =
        listing && listing->Covers(key.c_str())
            ? listing->GetString(key.c_str(), defaultValue, buffer.data(), size)
            : ::GetPrivateProfileStringA(section, key.c_str(), defaultValue, buffer.data(), size, fileName);
    values.emplace_back(buffer.data(), copied);
  }
  return values;
}

int32_t Win32Os::WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                            const char* fileName) {
  return Result(::WritePrivateProfileStringA(section, key, value, fileName));
}

uint32_t Win32Os::GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) {
  return ::GetPrivateProfileSectionA(section, buffer, size, fileName);
}

Text Win32Os::ProgramFolder() {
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
  return FromAnsi(path);
}

// --- Where a user's files lie -------------------------------------------------------------------

namespace {

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool Win32Os::FileExistsOrCanBeCreated(const Text& fileName) {
  std::wstring file(Wide(fileName));
  if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  size_t slash = file.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return false;
  std::wstring folder = file.substr(0, slash);
  if (folder.empty() || folder.back() == L':') folder += L'\\';
  if (!IsFolder(folder)) return false;
  // Rights on Windows are access lists: whether a file may be made there, only making one tells.
  std::wstring probe = folder + (folder.back() == L'\\' ? L"" : L"\\") + L"irdesk-" +
                       std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount()) + L".tmp";
  HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (made == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(made);
  return true;
}

bool Win32Os::CreateFolder(const Text& folder) {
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

Text Win32Os::AbsolutePath(const Text& path) {
  if (path.empty()) return path;
  DWORD size = GetFullPathNameW(Wide(path), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  DWORD length = GetFullPathNameW(Wide(path), size, full.data(), nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return Text(full.begin(), full.end());
}

// --- Files and devices ----------------------------------------------------------------------------

Handle Win32Os::CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                            uint32_t disposition, uint32_t flagsAndAttributes) {
  SECURITY_ATTRIBUTES attributes = {};
  SECURITY_ATTRIBUTES* attributesIn = nullptr;
  if (security != nullptr) {
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = nullptr;  // addresses do not cross the boundary
    attributes.bInheritHandle = security->bInheritHandle != 0;
    attributesIn = &attributes;
  }
  std::string simulator = path != nullptr ? SimulatorPipePath() : std::string();
  bool isSimulator = !simulator.empty() && simulator == path;
  HANDLE file = isSimulator ? ConnectSimulator(simulator, access, share, attributesIn, disposition, flagsAndAttributes)
                            : ::CreateFileA(path, access, share, attributesIn, disposition, flagsAndAttributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kInvalidHandle;
  Handle handle = FromWin(file);
  if (isSimulator) simulatorHandles_.insert(handle);
  if ((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0) overlappedFiles_.insert(handle);
  return handle;
}

OVERLAPPED& Win32Os::RealOverlapped(const Overlapped* record) {
  FreeFinishedReads();
  RealRead& read = reads_[record];
  std::unique_ptr<OVERLAPPED>& real = read.overlapped;
  // A read still pending on this record (the caller broke the contract, or reuses the record's
  // address after freeing it): the system may still write into the old OVERLAPPED, so it lives on
  // until that read has ended.
  if (real != nullptr && !HasOverlappedIoCompleted(real.get())) retiredReads_.push_back(std::move(real));
  if (real == nullptr) real = std::make_unique<OVERLAPPED>();
  *real = OVERLAPPED{};
  read.collected = false;
  return *real;
}

void Win32Os::FreeFinishedReads() {
  for (auto read = reads_.begin(); read != reads_.end();) {
    const OVERLAPPED* real = read->second.overlapped.get();
    if (real == nullptr || (read->second.collected && HasOverlappedIoCompleted(real))) {
      read = reads_.erase(read);
    } else {
      ++read;
    }
  }
  for (size_t i = 0; i < retiredReads_.size();) {
    if (HasOverlappedIoCompleted(retiredReads_[i].get())) {
      retiredReads_[i] = std::move(retiredReads_.back());
      retiredReads_.pop_back();
    } else {
      ++i;
    }
  }
}

int32_t Win32Os::ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) {
  DWORD read = 0;
  if (overlapped == nullptr) {
    BOOL ok = ::ReadFile(ToWin(file), buffer, size, &read, nullptr);
    if (bytesRead != nullptr) *bytesRead = read;
    return Result(ok);
  }
  OVERLAPPED& real = RealOverlapped(overlapped);
  real.Offset = overlapped->Offset;
  real.OffsetHigh = overlapped->OffsetHigh;
  real.hEvent = ToWin(overlapped->hEvent);
  BOOL ok = ::ReadFile(ToWin(file), buffer, size, &read, &real);
  DWORD error = GetLastError();
  // A read that failed at once leaves the record as ReadFile set it before the call (pending) or
  // as zeroed here (success). Nothing writes it any more: marked failed, it tells
  // OverlappedReadResult the truth and can be freed like every ended read.
  if (!ok && error != ERROR_IO_PENDING) real.Internal = kStatusUnsuccessful;
  // The status as it stands now: STATUS_PENDING while pending, else the final status and count.
  overlapped->Internal = static_cast<uint32_t>(real.Internal);
  overlapped->InternalHigh = static_cast<uint32_t>(real.InternalHigh);
  if (bytesRead != nullptr) *bytesRead = ok ? read : 0;
  SetLastError(error);
  return Result(ok);
}

bool Win32Os::OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) {
  bool completed = false;
  DWORD bytes = 0;
  auto found = reads_.find(overlapped);
  if (found != reads_.end() && found->second.overlapped != nullptr) {
    const OVERLAPPED& real = *found->second.overlapped;
    found->second.collected = true;  // the record may go once the read has ended
    // What GetOverlappedResult reads without waiting: the status, then the count.
    if (HasOverlappedIoCompleted(&real) && real.Internal == kStatusSuccess) {
      completed = true;
      bytes = static_cast<DWORD>(real.InternalHigh);
    }
  }
  if (bytesRead != nullptr) *bytesRead = bytes;
  return completed;
}

int32_t Win32Os::WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) {
  DWORD written = 0;
  BOOL ok = WriteAndWait(ToWin(file), buffer, size, &written, overlappedFiles_.count(file) != 0);
  if (bytesWritten != nullptr) *bytesWritten = written;
  return Result(ok);
}

BOOL WriteAndWait(HANDLE file, const void* buffer, DWORD size, DWORD* written, bool overlapped) {
  if (!overlapped) return ::WriteFile(file, buffer, size, written, nullptr);
  OVERLAPPED record = {};
  record.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = record.hEvent != nullptr &&
            (::WriteFile(file, buffer, size, written, &record) ||
             (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(file, &record, written, TRUE)));
  DWORD error = GetLastError();
  if (record.hEvent != nullptr) ::CloseHandle(record.hEvent);
  SetLastError(error);
  return ok;
}

int32_t Win32Os::CancelIo(Handle file) { return Result(::CancelIo(ToWin(file))); }

int32_t Win32Os::CloseHandle(Handle handle) {
  BOOL ok = ::CloseHandle(ToWin(handle));
  DWORD error = GetLastError();
  // The value may now be given to another object: forget what it was.
  simulatorHandles_.erase(handle);
  overlappedFiles_.erase(handle);
  FreeFinishedReads();
  SetLastError(error);
  return Result(ok);
}

// --- Events, the wait, the message pump -----------------------------------------------------------

Handle Win32Os::CreateEventA(bool manualReset, bool initialState, const char* name) {
  return FromWin(::CreateEventA(nullptr, manualReset, initialState, name));
}

int32_t Win32Os::MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                           uint32_t milliseconds, uint32_t wakeMask) {
  std::vector<HANDLE> real(count);
  for (uint32_t i = 0; i < count; ++i) real[i] = ToWin(handles[i]);
  // The file watches come after the caller's handles, which so keep their priority; a signalled
  // one is input for the caller (the result count), served by ProcessMessages.
  const bool watches = !waitAll && (wakeMask & QS_POSTMESSAGE) != 0 && !fileWatches_.empty() &&
                       count + fileWatches_.size() < MAXIMUM_WAIT_OBJECTS;
  if (watches) {
    for (const FileWatch& watch : fileWatches_) real.push_back(watch.change);
  }
  DWORD result =
      ::MsgWaitForMultipleObjects(static_cast<DWORD>(real.size()), real.data(), waitAll, milliseconds, wakeMask);
  if (watches && result >= WAIT_OBJECT_0 + count && result < WAIT_OBJECT_0 + real.size()) {
    fileWatchSignalled_ = true;
    result = WAIT_OBJECT_0 + count;
  } else if (watches && result == WAIT_OBJECT_0 + real.size()) {
    result = WAIT_OBJECT_0 + count;  // input: the caller's count, whatever was added
  }
  return static_cast<int32_t>(result);  // WAIT_FAILED (0xFFFFFFFF) becomes kWaitFailed (-1)
}

void Win32Os::ProcessMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;  // like DoEvents: nothing here ends on it
    if (arrivalMessage_ != 0 && message.message == arrivalMessage_) {
      // Turned into the arrival before any window procedure (and so any hook) sees it.
      DeliverSimulatorArrival(message.hwnd, message.wParam);
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  DispatchFileWatches();
}

void Win32Os::DispatchFileWatches() {
  if (!fileWatchSignalled_) return;
  fileWatchSignalled_ = false;
  std::vector<uint32_t> due;
  for (FileWatch& watch : fileWatches_) {
    if (WaitForSingleObject(watch.change, 0) != WAIT_OBJECT_0) continue;
    FindNextChangeNotification(watch.change);  // the next change signals it again
    due.push_back(watch.id);
  }
  for (uint32_t id : due) {
    std::function<void()> changed;
    for (const FileWatch& watch : fileWatches_)
      if (watch.id == id) changed = watch.changed;
    if (changed) changed();  // a watch stopped by an earlier callback is not found
  }
}

// --- Whole files and file watches -----------------------------------------------------------------

bool Win32Os::ReadFileBytes(const Text& path, std::string& contents) {
  // Shared with every writer, as an editor that has the file open expects.
  HANDLE file = ::CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

uint32_t Win32Os::WatchFile(const Text& path, std::function<void()> changed) {
  size_t separator = path.find_last_of(u"\\/");
  Text folder = separator == Text::npos ? Text(u".") : path.substr(0, separator == 2 && path[1] == u':' ? 3 : separator);
  HANDLE change = FindFirstChangeNotificationW(
      Wide(folder), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE |
          FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SECURITY);
  if (change == INVALID_HANDLE_VALUE) return 0;
  do {
    ++lastWatch_;
  } while (lastWatch_ == 0);
  fileWatches_.push_back({lastWatch_, change, std::move(changed)});
  return lastWatch_;
}

void Win32Os::StopWatchingFile(uint32_t watch) {
  for (size_t i = 0; i < fileWatches_.size(); ++i) {
    if (fileWatches_[i].id != watch) continue;
    FindCloseChangeNotification(fileWatches_[i].change);
    fileWatches_.erase(fileWatches_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

std::vector<Text> Win32Os::ProgramArguments() {
  std::vector<Text> arguments;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(list[i]));
  LocalFree(list);
  return arguments;
}

void Win32Os::DeliverSimulatorArrival(HWND window, WPARAM spelling) {
  if (window == nullptr || !IsWindow(window) || SimulatorPipePath().empty()) return;
  bool registered = false;
  for (const auto& registration : arrivalRegistrations_) registered = registered || registration.second == window;
  if (!registered) return;  // arrivals reach only windows that asked for them
  const IdSpelling ids = spelling == irsim::kUpperCaseIdsParam ? IdSpelling::kUpperCase : IdSpelling::kMixedCase;
  std::vector<uint8_t> record = SimulatorArrivalRecord(ids);
  // Sent like the system's own WM_DEVICECHANGE: straight to the window's current procedure.
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(record.data()));
}

uint32_t Win32Os::GetTickCount() { return ::GetTickCount(); }

// --- Window procedures, timers, arrival registration ----------------------------------------------

LParam Win32Os::GetWindowLongA(Handle window, int32_t index) { return ::GetWindowLongA(ToWindow(window), index); }

LParam Win32Os::SetWindowLongA(Handle window, int32_t index, LParam value) {
  return ::SetWindowLongA(ToWindow(window), index, static_cast<LONG>(value));
}

LResult Win32Os::CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) {
  return ::CallWindowProcA(reinterpret_cast<WNDPROC>(previous), ToWindow(window), message, wParam, lParam);
}

uintptr_t Win32Os::SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) {
  // A TIMERPROC takes the same four 32-bit arguments, __stdcall, and its result is ignored; the
  // cast goes through void(*)() as GCC asks for deliberate function pointer casts.
  auto timerProc = reinterpret_cast<TIMERPROC>(reinterpret_cast<void (*)()>(callback));
  return ::SetTimer(ToWindow(window), id, milliseconds, callback != nullptr ? timerProc : nullptr);
}

int32_t Win32Os::KillTimer(Handle window, uintptr_t id) { return Result(::KillTimer(ToWindow(window), id)); }

Handle Win32Os::RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                            uint32_t flags) {
  if (filter == nullptr || filterSize < sizeof(DEV_BROADCAST_HDR)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<DWORD> aligned((filterSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  std::memcpy(aligned.data(), filter, filterSize);
  HDEVNOTIFY registration =
      ::RegisterDeviceNotificationA(ToWin(window), aligned.data(), DEVICE_NOTIFY_WINDOW_HANDLE | flags);
  if (registration == nullptr) return 0;
  arrivalRegistrations_[FromWin(registration)] = ToWindow(window);
  return FromWin(registration);
}

int32_t Win32Os::UnregisterDeviceNotification(Handle registration) {
  arrivalRegistrations_.erase(registration);
  return Result(::UnregisterDeviceNotification(ToWin(registration)));
}

// --- Other programs -------------------------------------------------------------------------------

Handle Win32Os::FindWindowA(const char* windowName) { return FromWin(::FindWindowA(nullptr, windowName)); }

int32_t Win32Os::PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) {
  return Result(::PostMessageA(ToWindow(window), message, wParam, lParam));
}

bool Win32Os::StartProcess(const char* commandLine, int32_t showState) {
  if (commandLine == nullptr) return false;
  std::string line = commandLine;  // CreateProcessA may write into the command line
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showState);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// --- The front window, real input, started programs ---------------------------------------------

namespace {

// Keys whose scan code comes with the E0 prefix: the keyboard's second set of arrows and editing
// keys, the Windows key, the media and volume keys.
bool IsExtendedKey(uint32_t key) {
  return (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT || key == VK_DELETE || key == VK_LWIN ||
         key == VK_RWIN || (key >= VK_VOLUME_MUTE && key <= VK_MEDIA_PLAY_PAUSE);
}

std::string UpperName(const std::string& entry) {
  // "=C:=C:\folder" names the variable "=C:": the name runs to the first "=" after the first byte.
  std::string name = entry.substr(0, entry.find('=', 1));
  if (!name.empty()) CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

}  // namespace

bool Win32Os::BringWindowToFront(Handle window) {
  HWND target = ToWindow(window);
  if (target == nullptr || !IsWindow(target)) return false;
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  HWND foreground = GetForegroundWindow();
  if (foreground == target) return true;
  // Windows lets only the program that has the user's input take the foreground: joined to the
  // input of the foreground window's thread for the call, this one counts as that program.
  const DWORD self = GetCurrentThreadId();
  const DWORD other = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const bool attached = other != 0 && other != self && AttachThreadInput(self, other, TRUE);
  BringWindowToTop(target);
  SetForegroundWindow(target);
  if (attached) AttachThreadInput(self, other, FALSE);
  // The target's thread takes the activation in its own time; input sent before would go to the
  // window that had the front.
  for (int i = 0; i < 100 && GetForegroundWindow() != target; ++i) Sleep(2);
  return GetForegroundWindow() == target;
}

bool Win32Os::SendKeyInput(const std::vector<KeyInput>& keys) {
  if (keys.empty()) return true;
  std::vector<INPUT> inputs;
  for (const KeyInput& key : keys) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key.virtualKey);
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key.virtualKey, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (key.down ? 0 : KEYEVENTF_KEYUP) | (IsExtendedKey(key.virtualKey) ? KEYEVENTF_EXTENDEDKEY : 0);
    inputs.push_back(input);
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

bool Win32Os::SendClickInput(Handle window, int32_t clicks) {
  if (clicks < 1) return false;
  if (window != 0) {
    HWND target = ToWindow(window);
    POINT origin = {0, 0};
    if (!IsWindow(target) || !ClientToScreen(target, &origin) || !SetCursorPos(origin.x, origin.y)) return false;
  }
  std::vector<INPUT> inputs;
  for (int32_t i = 0; i < clicks; ++i) {
    for (DWORD flag : {DWORD{MOUSEEVENTF_LEFTDOWN}, DWORD{MOUSEEVENTF_LEFTUP}}) {
      INPUT input = {};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = flag;
      inputs.push_back(input);
    }
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
}

std::string EnvironmentBlockWith(const ProgramEnvironment& environment) {
  std::vector<std::string> entries;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.emplace_back(entry);
    FreeEnvironmentStringsA(block);
  }
  for (const auto& [name, value] : environment) {
    const std::string upper = UpperName(name + "=");
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const std::string& entry) { return UpperName(entry) == upper; }),
                  entries.end());
    entries.push_back(name + "=" + value);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return UpperName(a) < UpperName(b); });
  std::string joined;
  for (const std::string& entry : entries) {
    joined += entry;
    joined.push_back('\0');
  }
  if (entries.empty()) joined.push_back('\0');
  joined.push_back('\0');
  return joined;
}

bool Win32Os::StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) {
  std::string line = commandLine;  // CreateProcessA may write into the command line
  std::string block = EnvironmentBlockWith(environment);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, block.data(), nullptr, &startup, &process))
    return false;
  // Not waited for; with both handles closed nothing of the program stays here.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// CreateProcess takes any text as a command line; whether it names a program shows when it starts.
std::string Win32Os::CommandLineProblem(const std::string&) { return {}; }

std::vector<std::string> Win32Os::ProfileKeyNames(const char* section, const char* fileName) {
  std::vector<std::string> names;
  if (section == nullptr || fileName == nullptr) return names;
  std::vector<char> buffer(4096);
  DWORD copied = 0;
  for (;;) {
    copied = ::GetPrivateProfileStringA(section, nullptr, "", buffer.data(), static_cast<DWORD>(buffer.size()),
                                        fileName);
    // A listing that did not fit comes back as size - 2 characters.
    if (copied + 2 < buffer.size() || buffer.size() >= (1u << 24)) break;
    buffer.resize(buffer.size() * 4);
  }
  for (size_t at = 0; at < copied && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    if (name.empty() || name[0] == ';') continue;
    bool seen = false;
    for (const std::string& known : names) seen = seen || lstrcmpiA(known.c_str(), name.c_str()) == 0;
    if (!seen) names.push_back(name);
  }
  return names;
}

bool Win32Os::OpenDocument(const Text& path) {
  HINSTANCE result = ShellExecuteW(window_, L"open", Wide(path), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;  // values up to 32 are errors
}

// --- The single instance --------------------------------------------------------------------------

bool Win32Os::AnotherInstanceRunning() {
  if (instanceMutex_ != nullptr) return false;  // this program holds the claim
  HANDLE mutex = CreateMutexA(nullptr, FALSE, kInstanceMutex);
  if (mutex == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;  // held by a program we may not open
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return true;
  }
  instanceMutex_ = mutex;  // kept until this backend (the program) ends
  return false;
}

}  // namespace irdesk::win32

namespace irdesk {

std::unique_ptr<OsServices> CreateNativeOs() { return std::make_unique<win32::Win32Os>(); }

}  // namespace irdesk
