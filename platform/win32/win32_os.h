// The Windows backend: every service of OsServices forwarded to user32, kernel32, gdi32, setupapi
// and hid, plus the client side of the simulated receiver irsim (a named pipe listed among the HID
// interfaces when IRDESK_SIMULATOR names it). Only the files of platform/win32 include this.
//
// The pieces: text_codec, profile_files, user_folders, watched_files, local_sockets,
// program_instance, kernel_objects and window_hooks (classes of their own, with simulator_arrivals,
// hid_discovery and overlapped_reads), win32_os.cpp (processes, real input), main_window.cpp (the
// window and its log box), irsim_client.cpp (the pipe).
#pragma once

#include "platform/win32/windows_api.h"

#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/win32/kernel_objects.h"
#include "platform/win32/local_sockets.h"
#include "platform/win32/profile_files.h"
#include "platform/win32/program_instance.h"
#include "platform/win32/simulator_arrivals.h"
#include "platform/win32/text_codec.h"
#include "platform/win32/user_folders.h"
#include "platform/win32/watched_files.h"
#include "platform/win32/window_hooks.h"

namespace irdesk::win32 {

// The concerns that are classes of their own, each after those it is handed.
struct Win32Concerns {
  Win32TextCodec textCodec;
  Win32ProfileFiles profileFiles;
  Win32UserFolders userFolders{textCodec};
  Win32WatchedFiles watchedFiles;
  Win32LocalSockets localSockets;
  Win32ProgramInstance programInstance;
  SimulatorArrivals simulatorArrivals;  // registers irsim's notice
  Win32KernelObjects kernelObjects{simulatorArrivals, watchedFiles};
  Win32WindowHooks windowHooks{simulatorArrivals};
};

// The concerns first, so that OsServices's references bind to constructed objects.
class Win32Os final : private Win32Concerns, public ProgramWindow, public OtherPrograms, public OsServices {
 public:
  Win32Os();
  ~Win32Os() override;
  Win32Os(const Win32Os&) = delete;
  Win32Os& operator=(const Win32Os&) = delete;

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
  std::vector<UINT> menuIds_;  // the commands added to the system menu

  HWND window_ = nullptr;
  HWND logBox_ = nullptr;
  MainWindowEvents events_;
  bool eventsEnabled_ = false;  // off while the window is being created
  bool shown_ = false;
  bool sizedWhileShowing_ = false;
};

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
