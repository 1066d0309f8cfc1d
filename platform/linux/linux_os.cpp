// LinuxOs: the OsServices contracts over Linux (see platform/os.h for each contract).
//
// Handles are 32-bit values in a table of objects (events, devices, device information sets,
// arrival registrations; device_io.h). The main window's handle comes from another range and is
// never reused.
//
// The wait and the message pump are the event loop's (event_loop.h), with which the backend
// registers its sources: the devices with pending reads, the display connection, the started
// programs, the file watches, the arrival sources, the sockets, and the timers as due times.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/common/cp1252.h"
#include "platform/common/hid_interface.h"
#include "platform/common/utf8.h"
#include "platform/common/irsim_protocol.h"
#include "platform/common/private_profile.h"
#include "platform/linux/arrival_watch.h"
#include "platform/linux/device_io.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/file_watch.h"
#include "platform/linux/hid_discovery.h"
#include "platform/linux/hid_parsing.h"
#include "platform/linux/main_window.h"
#include "platform/linux/front_window.h"
#include "platform/linux/other_display.h"
#include "platform/linux/posted_input.h"
#include "platform/linux/process_start.h"
#include "platform/linux/profile_file.h"
#include "platform/linux/real_input.h"
#include "platform/linux/sockets.h"
#include "platform/linux/toolkit_display.h"
#include "platform/linux/user_folder.h"
#include "platform/linux/window_lookup.h"
#include "platform/os.h"

namespace irdesk {
namespace linux_backend {
namespace {

constexpr uint32_t kMaximumWaitHandles = 63;  // MAXIMUM_WAIT_OBJECTS less the message queue
constexpr uint32_t kUserTimerMinimum = 10;
constexpr uint32_t kUserTimerMaximum = 0x7FFFFFFF;
// Timers fall due on a grid of this many milliseconds, as Windows' timers fall due on its clock
// tick (about 15.6 ms): timers of the same period then fire in one wake-up instead of one each.
constexpr uint64_t kTimerGridMs = 16;
constexpr int kToolkitTimeoutMs = 20;  // FLTK's own timeouts while a widget is held: see the constructor
constexpr int kWriteTimeoutMs = 5000;
constexpr uint32_t kSpIntActive = 1;
constexpr Handle kFirstWindowHandle = 0x10010;

static_assert(sizeof(DeviceInterfaceData) == 28, "SP_DEVICE_INTERFACE_DATA of the 32-bit build");

bool SameGuid(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

LResult IRDESK_CALLBACK DefaultWindowProc(Handle, uint32_t, WParam, LParam) { return 0; }

struct Timer {
  Handle window;
  uintptr_t id;
  uint32_t period;
  uint64_t due;
  WndProc callback;
};

struct QueuedArrival {
  std::weak_ptr<Registration> registration;
  std::string name;
};

// --- The backend -------------------------------------------------------------------------------

class LinuxOs final : public TextCodec, public ProfileFiles, public UserFolders, public ProgramInstance, public KernelObjects,
                      public ProgramWindow, public WindowHooks, public LocalSockets, public WatchedFiles,
                      public OtherPrograms, public OsServices {
 public:
  LinuxOs() : OsServices(*this, *this, *this, *this, *this, *this, *this, *this, *this, *this), headless_(!OpenToolkitDisplay()), window_(headless_) {
    RegisterSources();
  }
  ~LinuxOs() override {
    if (socketPoll_ >= 0) close(socketPoll_);
  }

  bool ToAnsi(const Text& text, std::string& out) override { return Cp1252FromText(text, out); }
  Text FromAnsi(std::string_view bytes) override { return Cp1252ToText(bytes); }

  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override {
    if (fileName == nullptr) return ProfileIndex(std::nullopt).GetString(section, key, defaultValue, buffer, size);
    return profiles_.Index(fileName).GetString(section, key, defaultValue, buffer, size);
  }

  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override {
    const ProfileIndex none(std::nullopt);
    const ProfileIndex& index = fileName == nullptr ? none : profiles_.Index(fileName);
    std::vector<std::string> values;
    values.reserve(keys.size());
    std::vector<char> buffer(size + 1);
    for (const std::string& key : keys) {
      const uint32_t copied = index.GetString(section, key.c_str(), defaultValue, buffer.data(), size);
      values.emplace_back(buffer.data(), copied);
    }
    return values;
  }

  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override {
    if (fileName == nullptr) return 0;
    profiles_.Drop();
    ProfileFileRead read = ReadProfileFile(fileName);
    if (read.outcome == ProfileFileRead::Outcome::kRefused) {
      profiles_.ReportRefusal(fileName, read, true);
      return 0;
    }
    // A file that is there but cannot be read is not rebuilt from nothing over the user's keys.
    if (read.outcome == ProfileFileRead::Outcome::kFailed) return 0;
    std::string updated = ProfileWriteString(read.contents, section, key, value);
    if (read.contents ? *read.contents == updated : updated.empty()) return 1;  // nothing to change
    return ReplaceFileAtomically(fileName, updated) ? 1 : 0;
  }

  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override {
    std::optional<std::string> contents;
    if (fileName != nullptr) contents = profiles_.Contents(fileName);
    return ProfileGetSection(contents, section, buffer, size);
  }

  Text ProgramFolder() override {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return u".";
    std::string folder(path, static_cast<size_t>(length));
    size_t slash = folder.rfind('/');
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    // The bytes go through Windows-1252 and come back unchanged when the system opens the file.
    return Cp1252ToText(folder);
  }
  char16_t PathSeparator() override { return u'/'; }

  Text UserConfigFolder() override { return Cp1252ToText(ConfigHome()); }

  bool FileExistsOrCanBeCreated(const Text& fileName) override {
    std::string path;
    return Cp1252FromText(fileName, path) && linux_backend::FileExistsOrCanBeCreated(path);
  }

  bool CreateFolder(const Text& folder) override {
    std::string path;
    return Cp1252FromText(folder, path) && CreateFolders(path);
  }

  Text AbsolutePath(const Text& path) override {
    std::string bytes;
    if (!Cp1252FromText(path, bytes)) return path;
    return Cp1252ToText(linux_backend::AbsolutePath(bytes));
  }

  // --- HID discovery ------------------------------------------------------------------------------

  void HidD_GetHidGuid(Guid* guid) override {
    if (guid != nullptr) *guid = kHidClassGuid;
  }

  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) override {
    if (classGuid == nullptr) return kInvalidHandle;
    auto set = std::make_shared<DeviceInfoSet>();
    if ((flags & kDigcfDeviceInterface) != 0 && SameGuid(*classGuid, kHidClassGuid)) set->interfaces = ListHidInterfaces();
    return handles_.Add(set);
  }

  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data) override {
    auto set = handles_.Get<DeviceInfoSet>(deviceInfoSet);
    if (!set || classGuid == nullptr || data == nullptr || data->cbSize != sizeof(DeviceInterfaceData)) return 0;
    if (!SameGuid(*classGuid, kHidClassGuid) || memberIndex >= set->interfaces.size()) return 0;  // no more items
    data->InterfaceClassGuid = kHidClassGuid;
    data->Flags = kSpIntActive;
    data->Reserved = memberIndex;
    return 1;
  }

  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize) override {
    auto set = handles_.Get<DeviceInfoSet>(deviceInfoSet);
    if (!set || data == nullptr || data->cbSize != sizeof(DeviceInterfaceData) ||
        data->Reserved >= set->interfaces.size()) {
      return 0;
    }
    const std::string& path = set->interfaces[data->Reserved].path;
    constexpr uint32_t kDetailCbSize = 5;  // cbSize of SP_DEVICE_INTERFACE_DETAIL_DATA_A, 32-bit
    const auto required = static_cast<uint32_t>(4 + path.size() + 1);
    if (requiredSize != nullptr) *requiredSize = required;
    if (detail == nullptr || size < kDetailCbSize) return 0;  // the size query, or no room for cbSize
    uint32_t cbSize = 0;
    std::memcpy(&cbSize, detail, sizeof cbSize);
    if (cbSize != kDetailCbSize || size < required) return 0;
    std::memcpy(detail + 4, path.c_str(), path.size() + 1);
    return 1;
  }

  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) override {
    if (!handles_.Get<DeviceInfoSet>(deviceInfoSet)) return 0;
    handles_.Remove(deviceInfoSet);
    return 1;
  }

  int32_t HidD_GetAttributes(Handle deviceHandle, HiddAttributes* attributes) override {
    auto device = handles_.Get<Device>(deviceHandle);
    if (!device || attributes == nullptr) return 0;
    uint16_t vendor = device->vendor, product = device->product, version = 0;
    if (device->kind == DeviceKind::kFile) {
      auto ids = SysfsHidId(device->hidrawName);
      if (!ids) return 0;
      vendor = ids->vendor;
      product = ids->product;
    }
    if (device->kind != DeviceKind::kSimulator) version = SysfsVersion(device->hidrawName);
    attributes->VendorID = vendor;
    attributes->ProductID = product;
    attributes->VersionNumber = version;
    return 1;
  }

  // --- Files and devices ----------------------------------------------------------------------------

  Handle CreateFileA(const char* path, uint32_t access, uint32_t, SecurityAttributes*, uint32_t disposition,
                     uint32_t flagsAndAttributes) override {
    // Only existing files and devices are opened; the program creates none. Handles are never
    // inherited by started programs (close-on-exec), whatever the security attributes ask.
    if (path == nullptr || disposition != kOpenExisting) return kInvalidHandle;
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISSOCK(info.st_mode)) {
      return OpenSimulator(path, (flagsAndAttributes & kFileFlagOverlapped) != 0);
    }
    bool read = (access & kGenericRead) != 0, write = (access & kGenericWrite) != 0;
    int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    int fd = open(path, mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return kInvalidHandle;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(fd);
      return kInvalidHandle;
    }
    auto device = std::make_shared<Device>();
    device->fd = fd;
    device->hidrawName = HidrawNameOfPath(path);
    hidraw_devinfo rawInfo{};
    if (ioctl(fd, HIDIOCGRAWINFO, &rawInfo) == 0) {
      device->kind = DeviceKind::kHidraw;
      device->vendor = static_cast<uint16_t>(rawInfo.vendor);
      device->product = static_cast<uint16_t>(rawInfo.product);
      device->numbered = ReportsNumbered(fd);
    }
    return handles_.Add(device);
  }

  int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead, Overlapped* overlapped) override {
    auto device = handles_.Get<Device>(file);
    if (!device || (buffer == nullptr && size > 0)) return FailReadAtOnce(overlapped, kStatusInvalidHandle);
    std::shared_ptr<Event> event;
    if (overlapped != nullptr && overlapped->hEvent != 0) {
      event = handles_.Get<Event>(overlapped->hEvent);
      if (!event) return FailReadAtOnce(overlapped, kStatusInvalidHandle);
    }
    // An unplugged device fails every read at once and signals nothing, so that a loop that
    // reads again does not spin.
    if (device->unplugged) return FailReadAtOnce(overlapped, kStatusDeviceNotConnected);
    if (event) event->signalled = false;  // as Windows does when the read starts

    uint32_t got = 0;
    if (overlapped == nullptr) {
      for (;;) {
        ReadOutcome outcome = ReadReport(*device, buffer, size, got, false);
        if (outcome == ReadOutcome::kData) {
          if (bytesRead != nullptr) *bytesRead = got;
          return 1;
        }
        if (outcome == ReadOutcome::kUnplugged) {
          device->unplugged = true;
          return 0;
        }
        pollfd entry{device->fd, POLLIN, 0};
        poll(&entry, 1, -1);
      }
    }
    if (device->pending.empty()) {
      ReadOutcome outcome = ReadReport(*device, buffer, size, got, false);
      if (outcome == ReadOutcome::kData) {
        overlapped->Internal = kStatusSuccess;
        overlapped->InternalHigh = got;
        if (bytesRead != nullptr) *bytesRead = got;
        if (event) event->signalled = true;
        return 1;
      }
      if (outcome == ReadOutcome::kUnplugged) {
        device->unplugged = true;
        return FailReadAtOnce(overlapped, kStatusDeviceNotConnected);
      }
    }
    overlapped->Internal = kStatusPending;
    overlapped->InternalHigh = 0;
    device->pending.push_back({buffer, size, overlapped, event});
    return 0;  // ERROR_IO_PENDING
  }

  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override {
    // The reads keep their status and count in the caller's record, as Windows does.
    const bool completed = overlapped != nullptr && overlapped->Internal == kStatusSuccess;
    if (bytesRead != nullptr) *bytesRead = completed ? overlapped->InternalHigh : 0;
    return completed;
  }

  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override {
    auto device = handles_.Get<Device>(file);
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (!device || (buffer == nullptr && size > 0)) return 0;
    // hidraw takes the report id first, 0 for a device without numbered reports, as WriteFile
    // does: the buffer goes to the device as it is.
    const uint64_t deadline = NowMs() + kWriteTimeoutMs;
    size_t done = 0;
    while (done < size) {
      ssize_t n = device->kind == DeviceKind::kSimulator
                      ? send(device->fd, buffer + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                      : write(device->fd, buffer + done, size - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      const uint64_t now = NowMs();
      if (n < 0 && errno == EAGAIN && now < deadline) {
        pollfd entry{device->fd, POLLOUT, 0};
        if (poll(&entry, 1, static_cast<int>(deadline - now)) > 0 && (entry.revents & (POLLERR | POLLHUP)) == 0) {
          continue;
        }
      }
      return 0;
    }
    if (bytesWritten != nullptr) *bytesWritten = size;
    return 1;
  }

  int32_t CancelIo(Handle file) override {
    auto device = handles_.Get<Device>(file);
    if (!device) return 0;
    FailPending(*device, kStatusCancelled);
    return 1;
  }

  int32_t CloseHandle(Handle handle) override {
    auto object = handles_.Get<Object>(handle);
    if (!object || !object->Closable()) return 0;
    // Closing a device cancels its pending reads, which signal their events.
    if (auto device = std::dynamic_pointer_cast<Device>(object)) FailPending(*device, kStatusCancelled);
    handles_.Remove(handle);
    return 1;
  }

  // --- Events and the wait ------------------------------------------------------------------------------

  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override {
    // A name gives the one event of that name while any handle to it is open, as Windows does
    // within a session (here: within the process).
    if (name != nullptr && name[0] != '\0') {
      auto found = namedEvents_.find(name);
      if (found != namedEvents_.end()) {
        if (auto existing = found->second.lock()) return handles_.Add(existing);
      }
    }
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    if (name != nullptr && name[0] != '\0') namedEvents_[name] = event;
    return handles_.Add(event);
  }

  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override {
    // Waiting for all handles together is refused: the system waits for any one.
    if (waitAll || count > kMaximumWaitHandles || (count > 0 && handles == nullptr)) return kWaitFailed;
    // Nothing inside the wait closes a handle, so the table holds the events meanwhile.
    Event* events[kMaximumWaitHandles];
    for (uint32_t i = 0; i < count; ++i) {
      auto event = handles_.Get<Event>(handles[i]);
      if (!event) return kWaitFailed;
      events[i] = event.get();
    }
    uint32_t signalled = 0;
    auto anySignalled = [&] {
      for (uint32_t i = 0; i < count; ++i) {
        if (events[i]->signalled) {
          if (!events[i]->manualReset) events[i]->signalled = false;
          signalled = i;
          return true;
        }
      }
      return false;
    };
    switch (loop_.Wait(milliseconds, wakeMask, anySignalled)) {
      case EventLoop::WaitEnd::kSignalled:
        return static_cast<int32_t>(signalled);
      case EventLoop::WaitEnd::kInput:
        return static_cast<int32_t>(count);
      case EventLoop::WaitEnd::kTimeout:
        break;
    }
    return kWaitTimeout;
  }

  void ProcessMessages() override { loop_.Pump(); }

  uint32_t GetTickCount() override { return static_cast<uint32_t>(NowMs()); }

  // --- The main window ---------------------------------------------------------------------------------

  Handle CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) override {
    if (window_.Created()) return 0;  // the program has one window
    window_.Create(clientWidthTwips, clientHeightTwips, std::move(events));
    mainHandle_ = kFirstWindowHandle;
    return mainHandle_;
  }
  void SetCaption(const Text& caption) override { window_.SetCaption(caption); }
  void ShowMainWindow() override { window_.Show(); }
  void MoveMainWindow(float left, float top, float width, float height) override {
    window_.Move(left, top, width, height);
  }
  WindowRect MainWindowRect() override { return window_.Rect(); }
  WindowRect MainWindowNormalRect() override { return window_.NormalRect(); }
  WindowState MainWindowState() override { return window_.State(); }
  float ScreenHeightTwips() override { return window_.ScreenHeightTwips(); }
  ScreenLayout Screens() override { return window_.Screens(); }
  bool AnotherInstanceRunning() override { return instanceLock_.AnotherInstanceRunning(); }
  void MoveLogBox(float left, float top, float width, float height) override {
    window_.MoveLogBox(left, top, width, height);
  }
  Text LogText() override { return window_.LogText(); }
  void SetLogText(const Text& text) override { window_.SetLogText(text); }
  void AppendToLog(const Text& text) override { window_.AppendToLog(text); }
  void MessageBox(const Text& text, const Text& title) override {
    window_.MessageBox(text, title, [this] { PumpOnce(); });
  }
  void AddWindowMenuItems(const std::vector<MenuItem>& items) override { window_.AddMenuItems(items); }
  bool AskText(const Text& title, const Text& prompt, Text& answer) override {
    return window_.AskText(title, prompt, answer, [this] { PumpOnce(); });
  }
  void CloseMainWindow() override {
    if (window_.Created() && !window_.Gone()) closeRequested_ = true;
  }

  // --- Whole files and file watches -----------------------------------------------------------------

  bool ReadFileBytes(const Text& path, std::string& contents) override {
    std::string name;
    if (!Cp1252FromText(path, name)) return false;
    // The settings file's own read: a regular file only, never an open that waits (a FIFO in the
    // file's place cannot hold the program), at most kWholeFileLimit bytes. Said nowhere: the
    // caller tells what a failure means.
    ProfileFileRead read = ReadProfileFile(name);
    if (read.outcome != ProfileFileRead::Outcome::kRead) return false;
    contents = std::move(*read.contents);
    return true;
  }

  uint32_t WatchFile(const Text& path, std::function<void()> changed) override {
    std::string name;
    if (!Cp1252FromText(path, name)) return 0;
    return fileWatches_.Add(name, std::move(changed));
  }
  void StopWatchingFile(uint32_t watch) override { fileWatches_.Remove(watch); }

  // The arguments as the kernel keeps them, read as UTF-8 (what terminals and desktops give).
  std::vector<Text> ProgramArguments() override {
    std::vector<Text> arguments;
    std::optional<std::string> line = linux_backend::ReadWholeFile("/proc/self/cmdline");
    if (!line) return arguments;
    size_t start = line->find('\0');  // the program's name comes first
    while (start != std::string::npos && start + 1 < line->size()) {
      size_t end = line->find('\0', start + 1);
      if (end == std::string::npos) end = line->size();
      arguments.push_back(TextFromUtf8(std::string_view(*line).substr(start + 1, end - start - 1)));
      start = end;
    }
    return arguments;
  }

  // --- Window procedure, timers, device arrival -------------------------------------------------------

  LParam GetWindowLongA(Handle window, int32_t index) override {
    if (!IsMainWindow(window) || index != kGwlWndProc) return 0;
    return reinterpret_cast<LParam>(windowProc_);
  }

  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override {
    if (!IsMainWindow(window) || index != kGwlWndProc) return 0;
    LParam previous = reinterpret_cast<LParam>(windowProc_);
    windowProc_ = reinterpret_cast<WndProc>(value);
    return previous;
  }

  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override {
    if (previous == 0) return 0;
    return reinterpret_cast<WndProc>(previous)(window, message, wParam, lParam);
  }

  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override {
    if (window != 0 && !IsMainWindow(window)) return 0;
    milliseconds = std::clamp(milliseconds, kUserTimerMinimum, kUserTimerMaximum);
    // A thread timer gets a new id unless id names one of the thread's timers, which is then
    // replaced; a window timer keeps its id and replaces the window's timer of that id.
    if (window == 0 && (id == 0 || FindTimer(0, id) == timers_.end())) id = NewThreadTimerId();
    auto existing = FindTimer(window, id);
    const uint64_t due = (NowMs() + milliseconds + kTimerGridMs - 1) / kTimerGridMs * kTimerGridMs;
    Timer timer{window, id, milliseconds, due, callback};
    if (existing != timers_.end()) {
      *existing = timer;
    } else {
      timers_.push_back(timer);
    }
    return id != 0 ? id : 1;
  }

  int32_t KillTimer(Handle window, uintptr_t id) override {
    auto found = FindTimer(window, id);
    if (found == timers_.end()) return 0;
    timers_.erase(found);
    return 1;
  }

  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override {
    constexpr uint32_t kDeviceNotifyServiceHandle = 1;
    constexpr uint32_t kFilterMinimum = 28;  // header and class GUID
    if (!IsMainWindow(window) || filter == nullptr || filterSize < kFilterMinimum ||
        (flags & kDeviceNotifyServiceHandle) != 0) {
      return 0;
    }
    uint32_t size = 0, type = 0;
    std::memcpy(&size, filter, 4);
    std::memcpy(&type, filter + 4, 4);
    if (type != kDbtDevtypDeviceInterface || size < kFilterMinimum || size > filterSize) return 0;
    Guid classGuid;
    std::memcpy(&classGuid, filter + 12, sizeof classGuid);
    auto registration = std::make_shared<Registration>();
    registration->window = window;
    registration->hidArrivals = (flags & kDeviceNotifyAllInterfaceClasses) != 0 || SameGuid(classGuid, kHidClassGuid);
    arrivals_.Start();
    return handles_.Add(registration);
  }

  int32_t UnregisterDeviceNotification(Handle registration) override {
    if (!handles_.Get<Registration>(registration)) return 0;
    handles_.Remove(registration);
    if (handles_.All<Registration>().empty()) {
      arrivals_.Stop();
      arrivalQueue_.clear();
    }
    return 1;
  }

  // --- Local sockets -------------------------------------------------------------------------------------

  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override {
    int fd = ListenLoopback(port);
    if (fd < 0) return 0;
    auto socket = std::make_shared<Socket>();
    socket->fd = fd;
    socket->listener = true;
    socket->handler = std::make_shared<SocketHandler>(std::move(handler));
    return AddSocket(socket);
  }

  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override {
    const std::string target = path.empty() ? DefaultLocalSocketPath() : path;
    if (where != nullptr) *where = target.empty() ? "lircd in the per-user folder" : target;
    int fd = target.empty() ? -1 : ListenLocal(target);
    if (fd < 0) return 0;
    auto socket = std::make_shared<Socket>();
    socket->fd = fd;
    socket->listener = true;
    socket->local = true;
    socket->boundPath = target;
    socket->handler = std::make_shared<SocketHandler>(std::move(handler));
    return AddSocket(socket);
  }

  Handle AcceptConnection(Handle listener, PeerUser* peer) override {
    auto socket = handles_.Get<Socket>(listener);
    if (!socket || !socket->listener) return 0;
    int fd = AcceptPeer(*socket, peer);
    if (fd < 0) return 0;
    auto connection = std::make_shared<Socket>();
    connection->fd = fd;
    connection->local = socket->local;
    connection->handler = socket->handler;
    return AddSocket(connection);
  }

  int32_t ReceiveFromSocket(Handle handle, uint8_t* buffer, uint32_t size) override {
    auto socket = handles_.Get<Socket>(handle);
    if (!socket || socket->listener || (buffer == nullptr && size > 0)) return -1;
    for (;;) {
      ssize_t got = recv(socket->fd, buffer, size, MSG_DONTWAIT);
      if (got > 0) return static_cast<int32_t>(got);
      if (got == 0) return size == 0 ? 0 : -1;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }

  int32_t SendToSocket(Handle handle, const uint8_t* bytes, uint32_t size) override {
    auto socket = handles_.Get<Socket>(handle);
    if (!socket || socket->listener || (bytes == nullptr && size > 0)) return -1;
    if (size == 0) return 0;
    for (;;) {
      ssize_t sent = send(socket->fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent >= 0) {
        if (static_cast<uint32_t>(sent) < size) WatchForRoom(*socket, true);
        return static_cast<int32_t>(sent);
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WatchForRoom(*socket, true);
        return 0;
      }
      return -1;
    }
  }

  int32_t CloseSocket(Handle handle) override {
    auto socket = handles_.Get<Socket>(handle);
    if (!socket) return 0;
    epoll_ctl(socketPoll_, EPOLL_CTL_DEL, socket->fd, nullptr);
    socketsBySerial_.erase(socket->serial);
    handles_.Remove(handle);  // the object closes the descriptor (and removes a local listener's file)
    return 1;
  }

  // --- Other programs -------------------------------------------------------------------------------------

  Handle FindWindowA(const char* windowName) override {
    if (windowName == nullptr) return 0;
    return lookup_.Find(Utf8FromText(Cp1252ToText(windowName)));
  }

  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override {
    return posting_.Post(window, message, wParam, lParam);
  }

  // shutdown(8) counts its delay in whole minutes, so the 2 seconds are the shell's sleep. The
  // shell runs inside the user's session, where logind's polkit rule lets the user of the active
  // local session power off without a password; -i ignores the inhibitor locks programs hold,
  // as Windows' -f forces them to close.
  std::string ShutdownCommandLine() override { return "/bin/sh -c \"sleep 2; exec systemctl poweroff -i\""; }

  bool StartProcess(const char* commandLine, int32_t) override {
    return commandLine != nullptr && children_.Start(commandLine);
  }

  bool BringWindowToFront(Handle window) override { return front_.BringToFront(window); }
  bool SendKeyInput(const std::vector<KeyInput>& keys) override { return input_.SendKeys(keys); }
  bool SendClickInput(Handle window, int32_t clicks) override { return input_.SendClicks(window, clicks); }

  bool StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) override {
    std::string problem;
    std::vector<std::string> words = SplitShellWords(commandLine, &problem);
    return problem.empty() && children_.Start(std::move(words), environment);
  }

  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override {
    if (fileName == nullptr) return {};
    return irdesk::ProfileKeyNames(profiles_.Contents(fileName), section);
  }

  std::string CommandLineProblem(const std::string& commandLine) override {
    std::string problem;
    std::vector<std::string> words = SplitShellWords(commandLine, &problem);
    if (problem.empty() && (words.empty() || words[0].empty())) problem = "no program name";
    return problem;
  }

  // The desktop's opener for the file's kind; the path is one argument, never read by a shell.
  bool OpenDocument(const Text& path) override {
    std::string name;
    if (!Cp1252FromText(path, name)) return false;
    return children_.Start({"xdg-open", name}, {});
  }

 private:
  // A read that fails at once returns 0 and signals nothing; its record says it failed (unless
  // a read still pending owns the record), so that OverlappedReadResult never reports an earlier
  // read's data for it.
  int32_t FailReadAtOnce(Overlapped* overlapped, uint32_t status) {
    if (overlapped == nullptr) return 0;
    bool owned = false;
    handles_.ForEach<Device>([&](const std::shared_ptr<Device>& device) {
      for (const PendingRead& read : device->pending) owned = owned || read.overlapped == overlapped;
    });
    if (!owned) {
      overlapped->Internal = status;
      overlapped->InternalHigh = 0;
    }
    return 0;
  }

  bool IsMainWindow(Handle window) const { return window != 0 && window == mainHandle_ && !window_.Gone(); }

  // One turn of a modal box's loop: wait for anything, then process it.
  void PumpOnce() {
    MsgWaitForMultipleObjects(0, nullptr, false, kInfinite, kReadWaitWakeMask);
    ProcessMessages();
  }

  std::vector<Timer>::iterator FindTimer(Handle window, uintptr_t id) {
    return std::find_if(timers_.begin(), timers_.end(),
                        [&](const Timer& timer) { return timer.window == window && timer.id == id; });
  }

  uintptr_t NewThreadTimerId() {
    do {
      ++lastTimerId_;
      if (lastTimerId_ == 0) lastTimerId_ = 1;
    } while (FindTimer(0, lastTimerId_) != timers_.end());
    return lastTimerId_;
  }

  uint64_t NextTimerDue() const {
    uint64_t due = UINT64_MAX;
    for (const Timer& timer : timers_) due = std::min(due, timer.due);
    return due;
  }

  // Whether Fl::check would do anything but read the display: events already read, windows to
  // paint, a widget held. The window's widgets set toolkit timeouts only while one is held (the
  // text box scrolls while the mouse drags past its edge), so an idle pass skips the toolkit.
  bool ToolkitHasWork() const {
    return XEventsQueued(fl_display, QueuedAlready) > 0 || Fl::damage() != 0 || Fl::pushed() != nullptr;
  }

  // Sends the requests still in Xlib's buffer, before a sleep or a look at Xlib's queue. XFlush
  // also reads the connection (a system call), so it runs only when requests have been made
  // since the last flush; a request that waited for its reply may have brought events with it.
  void FlushRequests() {
    if (XNextRequest(fl_display) == flushedRequest_) return;
    XFlush(fl_display);
    flushedRequest_ = XNextRequest(fl_display);
  }

  // The sources of the event loop, in the order it looks at them: the devices with pending reads,
  // the display, the started programs, the file watches, the arrival sources, the sockets.
  void RegisterSources() {
    loop_.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) { AddReadingDevices(look, fds); },
                          [this](EventLoop::Look, std::span<const pollfd> polled) { CompleteReads(polled); }});
    if (!headless_) {
      // Xlib reads what the server has sent when it flushes: events come to its queue then.
      loop_.AddBeforeLook([this] { FlushRequests(); });
      loop_.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) { AddDisplay(look, fds); },
                            [this](EventLoop::Look look, std::span<const pollfd> polled) { TookDisplay(look, polled); }});
    }
    // The pump collects the programs that have ended (the wait does not wake for them).
    loop_.AddDescriptors({[this](EventLoop::Look look, std::vector<pollfd>& fds) {
                            if (look == EventLoop::Look::kPump) children_.AddPollFds(fds);
                          },
                          [this](EventLoop::Look look, std::span<const pollfd> polled) {
                            if (look == EventLoop::Look::kPump) children_.Reap(polled);
                          }});
    loop_.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { fileWatches_.AddPollFds(fds); },
                          [this](EventLoop::Look, std::span<const pollfd> polled) {
                            if (AnyReady(polled)) fileWatches_.Collect();
                          }});
    loop_.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) { arrivals_.AddPollFds(fds); },
                          [this](EventLoop::Look, std::span<const pollfd> polled) {
                            if (AnyReady(polled)) CollectArrivals();
                          }});
    loop_.AddDescriptors({[this](EventLoop::Look, std::vector<pollfd>& fds) {
                            if (socketPoll_ >= 0) fds.push_back({socketPoll_, POLLIN, 0});
                          },
                          [this](EventLoop::Look look, std::span<const pollfd> polled) { TookSockets(look, polled); }});

    loop_.AddDueTime(kQsTimer, [this] { return NextTimerDue(); });
    loop_.AddPendingCheck(kQsSendMessage, [this] { return !arrivalQueue_.empty(); });
    // What the message processing delivers: file changes, menu picks, a requested close.
    loop_.AddPendingCheck(kQsPostMessage, [this] {
      return fileWatches_.Pending() || window_.MenuPicksPending() || closeRequested_;
    });
    loop_.AddPendingCheck(kQsWindowInput, [this] { return socketsReady_; });  // posted, as WSAAsyncSelect posts
    if (!headless_) {
      // Windows still to paint are not input: a window that waits for its Expose (one not yet
      // mapped, or minimised) keeps its damage until the Expose comes, which is an event of its
      // own, so counting the damage would make the wait spin meanwhile. ProcessMessages paints.
      loop_.AddPendingCheck(kQsWindowInput, [] { return XEventsQueued(fl_display, QueuedAlready) > 0; });
      // FLTK runs its own timeouts (scroll-bar repeat, scrolling while dragging) only from its
      // event processing, and only while a widget is held by the mouse; meanwhile the wait wakes
      // the pump often enough for them.
      loop_.AddSleepCap(kQsWindowInput, kToolkitTimeoutMs, [] { return Fl::pushed() != nullptr; });
      loop_.AddPumpStep(PumpStep::kToolkit, [this] { RunToolkit(); });
    }
    loop_.AddPumpStep(PumpStep::kTimers, [this] { FireDueTimers(); });
    loop_.AddPumpStep(PumpStep::kArrivals, [this] { DeliverArrivals(); });
    loop_.AddPumpStep(PumpStep::kSockets, [this] { DeliverSocketEvents(); });
    loop_.AddPumpStep(PumpStep::kMenuPicks, [this] { window_.DeliverMenuPicks(); });
    loop_.AddPumpStep(PumpStep::kFileWatches, [this] { fileWatches_.Dispatch(); });
    loop_.AddPumpStep(PumpStep::kCloseRequest, [this] {
      if (!closeRequested_) return;
      closeRequested_ = false;
      window_.Close();
    });
  }

  // Only the wait looks at the devices: a completed read signals its event, which ends a wait;
  // the pump has nothing of the devices to hand on.
  void AddReadingDevices(EventLoop::Look look, std::vector<pollfd>& fds) {
    if (look != EventLoop::Look::kWait) return;
    reading_.clear();
    handles_.ForEach<Device>([&](const std::shared_ptr<Device>& device) {
      if (device->pending.empty()) return;
      reading_.push_back(device);
      fds.push_back({device->fd, POLLIN, 0});
    });
  }

  void CompleteReads(std::span<const pollfd> polled) {
    for (size_t i = 0; i < reading_.size(); ++i) {
      const short revents = polled[i].revents;
      if (revents != 0) CompletePending(*reading_[i], (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0);
    }
    reading_.clear();  // a device closed later must not stay open through this list
  }

  // The pump looks at the display only when the toolkit has nothing to do yet: if it has, it runs
  // and reads the display itself.
  void AddDisplay(EventLoop::Look look, std::vector<pollfd>& fds) {
    if (look == EventLoop::Look::kPump) {
      toolkitDue_ = ToolkitHasWork();
      if (toolkitDue_) return;
    }
    fds.push_back({ToolkitDisplayFd(), POLLIN, 0});
  }

  void TookDisplay(EventLoop::Look look, std::span<const pollfd> polled) {
    if (!AnyReady(polled)) return;
    if (look == EventLoop::Look::kWait) {
      XEventsQueued(fl_display, QueuedAfterReading);  // into Xlib's queue, where the wait sees them
    } else {
      toolkitDue_ = true;
    }
  }

  void RunToolkit() {
    if (!toolkitDue_) return;
    toolkitDue_ = false;
    Fl::check();  // input, the toolkit's timeouts, painting; it flushes the requests it made
    flushedRequest_ = XNextRequest(fl_display);
  }

  void TookSockets(EventLoop::Look look, std::span<const pollfd> polled) {
    if (look == EventLoop::Look::kWait) {
      if (AnyReady(polled)) socketsReady_ = true;
      return;
    }
    // What the sockets have is taken now and handed on by the pump's step, once the poll list is
    // done with.
    socketsReady_ = false;
    socketsTaken_.emplace_back();
    if (AnyReady(polled)) TakeSocketEvents(socketsTaken_.back());
  }

  using SocketEvents = std::vector<std::pair<std::shared_ptr<Socket>, uint32_t>>;

  // The sockets are watched through one epoll descriptor, which the wait and the pump poll with
  // the rest: a pass costs the same with 64 clients as with none. Each socket is known there by a
  // serial number that is never given again, so an event of a socket closed meanwhile finds
  // nothing, whatever its handle has become.
  Handle AddSocket(const std::shared_ptr<Socket>& socket) {
    if (socketPoll_ < 0) socketPoll_ = epoll_create1(EPOLL_CLOEXEC);
    socket->serial = ++lastSocketSerial_;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = socket->serial;
    if (socketPoll_ < 0 || epoll_ctl(socketPoll_, EPOLL_CTL_ADD, socket->fd, &event) != 0) return 0;
    socket->handle = handles_.Add(socket);
    socketsBySerial_[socket->serial] = socket;
    return socket->handle;
  }

  void WatchForRoom(Socket& socket, bool watch) {
    if (socket.wantWrite == watch) return;
    socket.wantWrite = watch;
    epoll_event event{};
    event.events = watch ? (EPOLLIN | EPOLLOUT) : static_cast<uint32_t>(EPOLLIN);
    event.data.u64 = socket.serial;
    epoll_ctl(socketPoll_, EPOLL_CTL_MOD, socket.fd, &event);
  }

  void TakeSocketEvents(SocketEvents& out) {
    epoll_event events[64];
    const int count = epoll_wait(socketPoll_, events, 64, 0);  // the rest, if any, at the next pass
    for (int i = 0; i < count; ++i) {
      auto found = socketsBySerial_.find(events[i].data.u64);
      if (found == socketsBySerial_.end()) continue;
      const std::shared_ptr<Socket>& socket = found->second;
      uint32_t what = 0;
      if (socket->listener) {
        what = kSocketAcceptable;
      } else {
        if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) what |= kSocketReadable;
        if ((events[i].events & EPOLLOUT) != 0 && socket->wantWrite) {
          WatchForRoom(*socket, false);
          what |= kSocketWritable;
        }
      }
      if (what != 0) out.emplace_back(socket, what);
    }
  }

  // Hands each socket's events to its handler, unless an earlier handler has closed it (its handle
  // may by then belong to another socket).
  void DeliverSocketEvents() {
    if (socketsTaken_.empty()) return;
    const SocketEvents events = std::move(socketsTaken_.back());
    socketsTaken_.pop_back();
    for (const auto& [socket, what] : events) {
      if (socketsBySerial_.count(socket->serial) == 0) continue;  // closed by an earlier handler
      std::shared_ptr<SocketHandler> handler = socket->handler;
      if (handler && *handler) (*handler)(socket->handle, what);
    }
  }

  void FireDueTimers() {
    const uint64_t now = NowMs();
    std::vector<std::pair<Handle, uintptr_t>> due;
    for (const Timer& timer : timers_) {
      if (timer.due <= now) due.emplace_back(timer.window, timer.id);
    }
    for (const auto& [window, id] : due) {
      auto timer = FindTimer(window, id);  // an earlier callback may have killed or reset it
      if (timer == timers_.end() || timer->due > now) continue;
      // One tick per period at most, however late: no burst after a long callback.
      timer->due = timer->due + timer->period > now ? timer->due + timer->period : now + timer->period;
      WndProc callback = timer->callback;
      if (callback != nullptr) {
        callback(window, kWmTimer, id, static_cast<LParam>(GetTickCount()));
      } else if (IsMainWindow(window) && windowProc_ != nullptr) {
        windowProc_(window, kWmTimer, id, 0);
      }
    }
  }

  void CollectArrivals() {
    if (!arrivals_.Started()) return;
    std::vector<std::string> names;
    arrivals_.Collect(names);
    if (names.empty()) return;
    auto registrations = handles_.All<Registration>();
    for (const std::string& name : names) {
      for (const auto& registration : registrations) {
        if (registration->hidArrivals) arrivalQueue_.push_back({registration, name});
      }
    }
  }

  void DeliverArrivals() {
    while (!arrivalQueue_.empty()) {
      QueuedArrival arrival = std::move(arrivalQueue_.front());
      arrivalQueue_.pop_front();
      auto registration = arrival.registration.lock();
      if (!registration || !IsMainWindow(registration->window) || windowProc_ == nullptr) continue;
      std::vector<uint8_t> record = HidArrivalRecord(arrival.name);
      // The procedure may run a whole receiver before it returns; the record lives until then.
      windowProc_(registration->window, kWmDeviceChange, kDbtDeviceArrival, reinterpret_cast<LParam>(record.data()));
    }
  }

  Handle OpenSimulator(const std::string& path, bool overlapped) {
    auto expected = SimulatorSocketPath();
    if (!expected || *expected != path) return kInvalidHandle;  // only the simulator the user named
    int fd = ConnectSimulator(path);
    if (fd < 0) return kInvalidHandle;
    ucred peer{};
    socklen_t length = sizeof peer;
    const uint8_t role = overlapped ? irsim::kRoleRead : irsim::kRoleWrite;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid() ||
        send(fd, &role, 1, MSG_NOSIGNAL) != 1 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
      close(fd);
      return kInvalidHandle;
    }
    auto device = std::make_shared<Device>();
    device->fd = fd;
    device->kind = DeviceKind::kSimulator;
    device->vendor = kReceiverVendorId;
    device->product = kReceiverProductId;
    return handles_.Add(device);
  }

  EventLoop loop_;
  const bool headless_;
  HandleTable handles_;
  std::map<std::string, std::weak_ptr<Event>> namedEvents_;
  MainWindow window_;
  Handle mainHandle_ = 0;
  WndProc windowProc_ = &DefaultWindowProc;
  std::vector<Timer> timers_;
  uintptr_t lastTimerId_ = 0;
  ArrivalWatch arrivals_;
  std::deque<QueuedArrival> arrivalQueue_;
  // The devices of the wait's poll list, in its order.
  std::vector<std::shared_ptr<Device>> reading_;
  int socketPoll_ = -1;  // epoll over every socket, made with the first
  uint64_t lastSocketSerial_ = 0;
  std::unordered_map<uint64_t, std::shared_ptr<Socket>> socketsBySerial_;
  bool socketsReady_ = false;  // the last poll of the wait found a socket with something to hand on
  // What each pump's look took of the sockets, for that pump's step; the newest last. A pump run
  // from a handler in between (a modal box's) takes and hands on its own first, so that each pump
  // delivers what its own look took.
  std::vector<SocketEvents> socketsTaken_;
  bool toolkitDue_ = false;           // the pump's look found work for the toolkit
  unsigned long flushedRequest_ = 0;  // XNextRequest after the last flush
  // Other programs' windows, through a display connection of their own.
  OtherDisplay otherDisplay_;
  WindowLookup lookup_{otherDisplay_};
  PostedInput posting_{otherDisplay_};
  FrontWindow front_{otherDisplay_};
  RealInput input_{otherDisplay_};
  ChildProcesses children_;
  InstanceLock instanceLock_;
  // The settings file, parsed once for as long as it is unchanged (dropped by every write).
  ProfileCache profiles_;
  FileWatches fileWatches_;
  bool closeRequested_ = false;  // CloseMainWindow: the next ProcessMessages closes
};

}  // namespace
}  // namespace linux_backend

std::unique_ptr<OsServices> CreateNativeOs() { return std::make_unique<linux_backend::LinuxOs>(); }

}  // namespace irdesk
