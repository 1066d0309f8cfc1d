// The Windows program window: a plain top-level window (RegisterClassA + CreateWindowExA, so that
// GetWindowLongA/SetWindowLongA see and replace its procedure as it is) holding one multi-line
// EDIT control, the log box; its system menu, and the modal boxes (MessageBoxW and the text
// dialog, text_dialog.h), whose own message loops dispatch what comes meanwhile. Geometry crosses
// the interface in twips and is converted at the window's own dots per inch (per-monitor aware:
// WM_DPICHANGED gives a new one, and the font, the layout and the suggested rectangle follow),
// screen_geometry.h. A placement is fitted into the work area of its monitor.
#pragma once

#include "platform/win32/windows_api.h"

#include <vector>

#include "platform/program_window.h"
#include "platform/win32/running_copy.h"
#include "platform/win32/simulator_arrivals.h"

namespace irdesk::win32 {

class Win32ProgramWindow final : public ProgramWindow {
 public:
  // The window's procedure delivers irsim's notice when a modal box's loop dispatches it (arrivals).
  explicit Win32ProgramWindow(SimulatorArrivals& arrivals) : arrivals_(arrivals) {}
  ~Win32ProgramWindow() override;  // destroys the window, without events
  Win32ProgramWindow(const Win32ProgramWindow&) = delete;
  Win32ProgramWindow& operator=(const Win32ProgramWindow&) = delete;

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
  void MessageBox(const Text& text, const Text& title, BoxKind kind = BoxKind::kInformation) override;
  void AddWindowMenuItems(const std::vector<MenuItem>& items) override;
  bool AskText(const Text& title, const Text& prompt, Text& answer) override;
  void CloseMainWindow() override;
  bool HasDisplay() override { return true; }
  void HideMainWindow() override;
  void BringMainWindowToFront() override;
  bool MainWindowShown() override;
  Text ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) override;

  // The main window, or null before it is created and after it is gone.
  HWND MainWindow() const { return window_; }
  // Destroys the main window now, if there is one, without telling the program (no events).
  void DestroyMainWindow();

  // The main window's own procedure (the one the hook hands messages on to).
  LRESULT HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The log box's context menu (WM_CONTEXTMENU): Copy, Select all, Clear.
  void LogBoxMenu(HWND box, LPARAM position);

 private:
  SimulatorArrivals& arrivals_;
  const UINT showMessage_ = RegisterWindowMessageA(kShowWindowMessage);  // a second start's request
  std::vector<UINT> menuIds_;                                            // the commands added to the system menu
  HWND window_ = nullptr;
  HWND logBox_ = nullptr;
  // What AppendToLog was given since the box last took its lines, and whether the message that
  // puts them in is on its way (kLogAppendMessage).
  Text pendingLog_;
  bool appendPosted_ = false;
  void PutPendingLogIntoBox();
  MainWindowEvents events_;
  bool eventsEnabled_ = false;  // off while the window is being created
  bool shown_ = false;
  bool sizedWhileShowing_ = false;
  bool exiting_ = false;  // CloseMainWindow: the next WM_CLOSE closes, whatever closing says

  // The window's DPI, which every twips conversion uses, and the log box's font made for it.
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
  HFONT logFont_ = nullptr;
  void SetLogFont();
  // The last placement asked for, in twips, and the pixels it gave at that DPI: while the window
  // stays there it reports those twips, so that a placement read and written again is the same
  // number whatever the DPI rounds it to.
  struct Placed {
    WindowRect twips;
    RECT pixels = {0, 0, 0, 0};
    int dpi = 0;
  };
  Placed placed_;
  WindowRect AsTwips(const RECT& rect) const;

  // The notification-area icon.
  bool AddTrayIcon();  // NIM_ADD of what trayTip_ holds
  void RemoveTrayIcon();
  void TrayMenu();
  const UINT taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");  // the taskbar (re)started
  bool trayWanted_ = false;
  bool trayAdded_ = false;
  Text trayTip_;
  std::vector<MenuItem> trayItems_;
  HICON trayIcon_ = nullptr;
};

}  // namespace irdesk::win32
