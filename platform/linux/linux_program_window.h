// ProgramWindow over Linux (platform/program_window.h): the FLTK main window (main_window.h) on
// the toolkit's display (toolkit_display.h), or headless without one. Its menu picks, a requested
// close and a stop asked by a signal (stop_signals.h) are posted input (QS_POSTMESSAGE) that the
// event loop's pump delivers; its modal boxes run the loop until they are closed, or until a stop
// is pending. The icon in the notification area (tray_icon.h) has its clicks and picks delivered
// as the menu's are. A resume from sleep (resume_watch.h) is sent input (QS_SENDMESSAGE), delivered by
// the pump as an arrival is, modal box or not, with or without a display.
#pragma once

#include <functional>
#include <utility>

#include "platform/linux/event_loop.h"
#include "platform/linux/main_window.h"
#include "platform/linux/resume_watch.h"
#include "platform/linux/stop_signals.h"
#include "platform/linux/toolkit_display.h"
#include "platform/linux/tray_icon.h"
#include "platform/program_window.h"

namespace irdesk::linux_backend {

class LinuxProgramWindow final : public ProgramWindow {
 public:
  explicit LinuxProgramWindow(EventLoop& loop);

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
  bool HasDisplay() override { return !display_.Headless(); }
  void HideMainWindow() override { window_.Hide(); }
  void BringMainWindowToFront() override;
  bool MainWindowShown() override { return window_.Shown(); }
  Text ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) override;

  // Whether window is the main window's handle, while the window has not gone.
  bool IsMainWindow(Handle window) const;
  // For a later start of irdesk: the window shown again (its X window, 0 without one), and the
  // display. A window started hidden with an icon to show it by is shown too.
  Handle ShowAgain() { return window_.ShowAgain(tray_.Wanted()); }
  std::string DisplayName() const;
  // What brings a window shown again to the front and gives it the focus (other_programs.h's
  // BringWindowToFront, over the other connection).
  void SetActivation(std::function<void(Handle window)> activate) { activate_ = std::move(activate); }

 private:
  // One turn of a modal box's loop: wait for anything, then process it. False when the box must
  // close because the program is asked to stop.
  bool PumpOnce();
  // The stop goes to the window once no modal box is open: a box's caller then sees its Cancel.
  void DeliverStop();
  void DeliverCloseRequest();
  void DeliverResumes();
  void DeliverTrayInput();

  EventLoop& loop_;
  ToolkitDisplay display_;  // before the window, which needs the display open
  MainWindow window_;
  TrayIcon tray_;  // while wanted, until the window goes
  Handle mainHandle_ = 0;
  StopSignals stops_;
  ResumeWatch resumes_;
  std::function<void(Handle)> activate_;
  int modalBoxes_ = 0;           // modal boxes open, one inside another
  bool closeRequested_ = false;  // CloseMainWindow: the next ProcessMessages closes
};

}  // namespace irdesk::linux_backend
