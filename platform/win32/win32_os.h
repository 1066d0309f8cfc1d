// The Windows backend: every service of OsServices forwarded to user32, kernel32, gdi32, setupapi
// and hid, plus the client side of the simulated receiver irsim (a named pipe listed among the HID
// interfaces when IRDESK_SIMULATOR names it). Only the files of platform/win32 include this.
//
// The pieces: win32_os.cpp (text, profile files, files and overlapped reads, events and the wait,
// the message pump, processes, window procedures, timers, arrival registration), main_window.cpp
// (the window and its log box), hid_discovery.cpp (SetupDi and HidD), irsim_client.cpp (the pipe).
#pragma once

#include "platform/win32/windows_api.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <setupapi.h>

#include "platform/os.h"

namespace irdesk::win32 {

static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA), "SP_DEVICE_INTERFACE_DATA");

class Win32Os final : public TextCodec, public ProfileFiles, public UserFolders, public ProgramInstance, public KernelObjects,
                      public ProgramWindow, public WindowHooks, public LocalSockets, public WatchedFiles,
                      public OtherPrograms, public OsServices {
 public:
  Win32Os();
  ~Win32Os() override;
  Win32Os(const Win32Os&) = delete;
  Win32Os& operator=(const Win32Os&) = delete;

  bool ToAnsi(const Text& text, std::string& out) override;
  Text FromAnsi(std::string_view bytes) override;

  uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                                    uint32_t size, const char* fileName) override;
  // From one GetPrivateProfileSectionA listing of the section where that gives the per-key
  // results (ProfileListing); each key it does not cover, and every key of a Unicode file or
  // under a multi-byte code page, through its own GetPrivateProfileStringA.
  std::vector<std::string> ReadProfileStrings(const char* section, const std::vector<std::string>& keys,
                                              const char* defaultValue, uint32_t size, const char* fileName) override;
  int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                     const char* fileName) override;
  uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size, const char* fileName) override;
  Text ProgramFolder() override;
  char16_t PathSeparator() override { return u'\\'; }
  Text UserConfigFolder() override { return {}; }
  bool FileExistsOrCanBeCreated(const Text& fileName) override;
  bool CreateFolder(const Text& folder) override;
  Text AbsolutePath(const Text& path) override;

  void HidD_GetHidGuid(Guid* guid) override;
  Handle SetupDiGetClassDevsA(const Guid* classGuid, uint32_t flags) override;
  int32_t SetupDiEnumDeviceInterfaces(Handle deviceInfoSet, const Guid* classGuid, uint32_t memberIndex,
                                      DeviceInterfaceData* data) override;
  int32_t SetupDiGetDeviceInterfaceDetailA(Handle deviceInfoSet, const DeviceInterfaceData* data, uint8_t* detail,
                                           uint32_t size, uint32_t* requiredSize) override;
  int32_t SetupDiDestroyDeviceInfoList(Handle deviceInfoSet) override;
  int32_t HidD_GetAttributes(Handle device, HiddAttributes* attributes) override;

  Handle CreateFileA(const char* path, uint32_t access, uint32_t share, SecurityAttributes* security,
                     uint32_t disposition, uint32_t flagsAndAttributes) override;
  int32_t ReadFile(Handle file, uint8_t* buffer, uint32_t size, uint32_t* bytesRead,
                   Overlapped* overlapped) override;
  bool OverlappedReadResult(const Overlapped* overlapped, uint32_t* bytesRead) override;
  int32_t WriteFile(Handle file, const uint8_t* buffer, uint32_t size, uint32_t* bytesWritten) override;
  int32_t CancelIo(Handle file) override;
  int32_t CloseHandle(Handle handle) override;

  Handle CreateEventA(bool manualReset, bool initialState, const char* name) override;
  int32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t milliseconds,
                                    uint32_t wakeMask) override;
  void ProcessMessages() override;
  uint32_t GetTickCount() override;

  Handle CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) override;
  void SetCaption(const Text& caption) override;
  void ShowMainWindow() override;
  void MoveMainWindow(float left, float top, float width, float height) override;
  WindowRect MainWindowRect() override;
  WindowRect MainWindowNormalRect() override;
  WindowState MainWindowState() override;
  float ScreenHeightTwips() override;
  ScreenLayout Screens() override;
  bool AnotherInstanceRunning() override;
  void MoveLogBox(float left, float top, float width, float height) override;
  Text LogText() override;
  void SetLogText(const Text& text) override;
  void AppendToLog(const Text& text) override;
  void MessageBox(const Text& text, const Text& title) override;
  void AddWindowMenuItems(const std::vector<MenuItem>& items) override;
  bool AskText(const Text& title, const Text& prompt, Text& answer) override;
  void CloseMainWindow() override;

  bool ReadFileBytes(const Text& path, std::string& contents) override;
  uint32_t WatchFile(const Text& path, std::function<void()> changed) override;
  void StopWatchingFile(uint32_t watch) override;
  std::vector<Text> ProgramArguments() override;

  LParam GetWindowLongA(Handle window, int32_t index) override;
  LParam SetWindowLongA(Handle window, int32_t index, LParam value) override;
  LResult CallWindowProcA(LParam previous, Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  uintptr_t SetTimer(Handle window, uintptr_t id, uint32_t milliseconds, WndProc callback) override;
  int32_t KillTimer(Handle window, uintptr_t id) override;
  Handle RegisterDeviceNotificationA(Handle window, const uint8_t* filter, uint32_t filterSize,
                                     uint32_t flags) override;
  int32_t UnregisterDeviceNotification(Handle registration) override;

  Handle FindWindowA(const char* windowName) override;
  int32_t PostMessageA(Handle window, uint32_t message, WParam wParam, LParam lParam) override;
  bool StartProcess(const char* commandLine, int32_t showState) override;
  Handle ListenOnLoopbackPort(uint16_t port, SocketHandler handler) override;
  Handle ListenOnLocalSocket(const std::string& path, SocketHandler handler, std::string* where) override;
  Handle AcceptConnection(Handle listener, PeerUser* peer) override;
  int32_t ReceiveFromSocket(Handle socket, uint8_t* buffer, uint32_t size) override;
  int32_t SendToSocket(Handle socket, const uint8_t* bytes, uint32_t size) override;
  int32_t CloseSocket(Handle socket) override;

  bool OpenDocument(const Text& path) override;
  std::string ShutdownCommandLine() override { return kWindowsShutdownCommandLine; }
  bool BringWindowToFront(Handle window) override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) override;
  std::string CommandLineProblem(const std::string& commandLine) override;
  std::vector<std::string> ProfileKeyNames(const char* section, const char* fileName) override;

  // A socket's event as WSAAsyncSelect posts it to the sockets' window (sockets.cpp).
  void HandleSocketMessage(WPARAM socket, LPARAM event);

  // The main window's own procedure (the one the hook hands messages on to).
  LRESULT HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // irsim's arrival notice for window: sent on as WM_DEVICECHANGE/DBT_DEVICEARRIVAL to the window's
  // current procedure, when arrivals are registered for it and the simulator is in use. spelling is
  // the notice's wParam: irsim::kUpperCaseIdsParam names the interface with upper-case ids.
  void DeliverSimulatorArrival(HWND window, WPARAM spelling);

  // The real OVERLAPPED behind the caller's record, kept alive while its read may be pending and,
  // once the read has ended, until the caller has asked how it ended (OverlappedReadResult) or
  // starts the next read on the record: a handler that closes the file meanwhile (StopRead inside
  // the read wait) must not take the outcome away.
  struct RealRead {
    std::unique_ptr<OVERLAPPED> overlapped;
    bool collected = false;  // OverlappedReadResult has been asked since the read started
  };
  OVERLAPPED& RealOverlapped(const Overlapped* record);
  void FreeFinishedReads();
  // Runs the callbacks of the file watches whose change handles are signalled, once the wait has
  // seen one.
  void DispatchFileWatches();

  // Discovery: one device information set and what has been listed from it.
  struct DeviceSet {
    bool hidInterfaces = false;  // opened for the HID interface class: the simulator may be listed
    bool enumerated = false;
    GUID enumeratedClass = {};
    std::vector<SP_DEVICE_INTERFACE_DATA> interfaces;  // the real ones; index = member index
    std::string simulatorPath;                         // listed after them when not empty
  };
  void EnumerateOnce(Handle setHandle, DeviceSet& set, const GUID& classGuid);

  std::unordered_map<Handle, DeviceSet> deviceSets_;
  std::unordered_set<Handle> simulatorHandles_;  // connections to irsim: HidD_GetAttributes answers for them
  std::unordered_set<Handle> overlappedFiles_;   // opened with FILE_FLAG_OVERLAPPED
  std::unordered_map<const Overlapped*, RealRead> reads_;
  std::vector<std::unique_ptr<OVERLAPPED>> retiredReads_;  // replaced while still pending

  std::unordered_map<Handle, HWND> arrivalRegistrations_;
  UINT arrivalMessage_ = 0;
  HANDLE instanceMutex_ = nullptr;

  // Sockets: Winsock started, the message-only window their events are posted to, the handlers.
  bool SocketsReady();
  void CloseAllSockets();
  bool winsockStarted_ = false;
  HWND socketWindow_ = nullptr;
  std::unordered_map<Handle, std::shared_ptr<SocketHandler>> socketHandlers_;
  std::unordered_set<Handle> listeningSockets_;

  // File watches: a change notification handle of the file's folder each. The read wait waits on
  // them besides its own handles and tells a change as window input; ProcessMessages runs them.
  struct FileWatch {
    uint32_t id = 0;
    HANDLE change = INVALID_HANDLE_VALUE;
    std::function<void()> changed;
  };
  std::vector<FileWatch> fileWatches_;
  uint32_t lastWatch_ = 0;
  bool fileWatchSignalled_ = false;

  std::vector<UINT> menuIds_;  // the commands added to the system menu

  HWND window_ = nullptr;
  HWND logBox_ = nullptr;
  MainWindowEvents events_;
  bool eventsEnabled_ = false;  // off while the window is being created
  bool shown_ = false;
  bool sizedWhileShowing_ = false;
};

// A write that returns once it is done, also on a handle opened for overlapped I/O (which needs an
// OVERLAPPED record for every write). The last error is the write's.
BOOL WriteAndWait(HANDLE file, const void* buffer, DWORD size, DWORD* written, bool overlapped);

// GetWindowPlacement's rectangles of a top-level window are in workspace coordinates: relative to
// the work area of the window's monitor (which begins below a taskbar at the top, or right of one
// at the left). The same rectangle in screen coordinates.
RECT WorkspaceToScreen(const RECT& workspace, const MONITORINFO& monitor);

// This process's environment block with the variables of environment set (a variable of the same
// name, letter case aside, replaced), sorted by name as CreateProcess asks, NUL-ended entries and
// a final NUL.
std::string EnvironmentBlockWith(const ProgramEnvironment& environment);

// The twips <-> pixel conversion at the screen's dots per inch (1440 twips to the inch).
int TwipsToPixels(float twips, int dotsPerInch);
float PixelsToTwips(int pixels, int dotsPerInch);
// The screen's dots per inch: LOGPIXELSX and LOGPIXELSY.
int ScreenDpiX();
int ScreenDpiY();

}  // namespace irdesk::win32
