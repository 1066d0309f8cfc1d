// The Windows backend: every service of OsServices forwarded to user32, kernel32, gdi32, setupapi
// and hid, plus the client side of the simulated receiver irsim (a named pipe listed among the HID
// interfaces when IRDESK_SIMULATOR names it). Only the files of platform/win32 include this.
//
// The pieces: text_codec, profile_files, user_folders, watched_files, local_sockets and
// program_instance (classes of their own), win32_os.cpp (files and overlapped reads, events and the
// wait, the message pump, processes, window procedures, timers, arrival registration),
// main_window.cpp (the window and its log box), hid_discovery.cpp (SetupDi and HidD),
// irsim_client.cpp (the pipe).
#pragma once

#include "platform/win32/windows_api.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <setupapi.h>

#include "platform/os.h"
#include "platform/win32/local_sockets.h"
#include "platform/win32/profile_files.h"
#include "platform/win32/program_instance.h"
#include "platform/win32/text_codec.h"
#include "platform/win32/user_folders.h"
#include "platform/win32/watched_files.h"

namespace irdesk::win32 {

static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA), "SP_DEVICE_INTERFACE_DATA");

// The concerns that are classes of their own, each after those it is handed.
struct Win32Concerns {
  Win32TextCodec textCodec;
  Win32ProfileFiles profileFiles;
  Win32UserFolders userFolders{textCodec};
  Win32WatchedFiles watchedFiles;
  Win32LocalSockets localSockets;
  Win32ProgramInstance programInstance;
};

// The concerns first, so that OsServices's references bind to constructed objects.
class Win32Os final : private Win32Concerns, public KernelObjects, public ProgramWindow, public WindowHooks,
                      public OtherPrograms, public OsServices {
 public:
  Win32Os();
  ~Win32Os() override;
  Win32Os(const Win32Os&) = delete;
  Win32Os& operator=(const Win32Os&) = delete;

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
  void MoveLogBox(float left, float top, float width, float height) override;
  Text LogText() override;
  void SetLogText(const Text& text) override;
  void AppendToLog(const Text& text) override;
  void MessageBox(const Text& text, const Text& title) override;
  void AddWindowMenuItems(const std::vector<MenuItem>& items) override;
  bool AskText(const Text& title, const Text& prompt, Text& answer) override;
  void CloseMainWindow() override;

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

  bool OpenDocument(const Text& path) override;
  std::string ShutdownCommandLine() override { return kWindowsShutdownCommandLine; }
  bool BringWindowToFront(Handle window) override;
  bool SendKeyInput(const std::vector<KeyInput>& keys) override;
  bool SendClickInput(Handle window, int32_t clicks) override;
  bool StartProgram(const std::string& commandLine, const ProgramEnvironment& environment) override;
  std::string CommandLineProblem(const std::string& commandLine) override;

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
