// The program-window fake: the main window's state, its log text, the message boxes, the window
// menu and the text dialog, with what the user does to them as window input.
//
// The main window is a window of the world (its procedure the default one until the program hooks
// it), so that the hooks fake and other programs' messages reach it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/program_window.h"
#include "platform/sim/sim_world.h"

namespace irdesk::sim {

struct Box {
  Text text;
  Text title;
  BoxKind kind = BoxKind::kInformation;
};

class SimProgramWindow : public ProgramWindow, public SimFake {
 public:
  explicit SimProgramWindow(SimWorld& world) : SimFake(world) {}

  // ===== Test API ===============================================================================

  // --- Main window ---
  Handle MainWindow() const { return mainWindow_; }  // 0 before CreateMainWindow
  MainWindowEvents mainWindowEvents;
  Text caption;
  int showCount = 0;
  bool windowVisible = false;
  // Outer rectangle. CreateMainWindow puts it at 0, 0 with the client size plus the sim's frame
  // (kFrameWidthTwips, kFrameHeightTwips). MoveMainWindow sets it; when the size changes the resize
  // event runs at once, as WM_SIZE is sent on Windows; the first ShowMainWindow runs it too.
  static constexpr float kFrameWidthTwips = 120;
  static constexpr float kFrameHeightTwips = 400;
  WindowRect windowRect;
  WindowState windowState = WindowState::kNormal;
  // Where the window comes back to from minimised or maximised: it follows windowRect while the
  // window is in its normal state (CreateMainWindow, MoveMainWindow, UserMove), and is what
  // MainWindowNormalRect gives in the other states.
  WindowRect normalRect;
  float screenHeightTwips = 11520;  // 768 pixels
  // What Screens gives: by default no screens, which the program takes as nothing known.
  ScreenLayout screenLayout;
  WindowRect logBoxRect;
  int logBoxMoves = 0;
  Text logText;
  int closeRequests = 0;  // CloseMainWindow calls
  // Posted as window input: the user changes the window's state / size (resize event), closes it
  // (unload event, then the window is gone).
  void UserSetState(WindowState state);
  void UserMove(float left, float top, float width, float height);
  void UserClose();
  // Posted as window input: the user's session ends (the sessionEnding event).
  void UserEndSession();
  // Posted as window input: something outside asks the program to stop (the stopRequested event
  // with cause; without a handler the window closes, as the Linux backend does).
  void RequestStop(const Text& cause);
  // What HasDisplay gives: false plays the Linux build without a display.
  bool hasDisplay = true;
  bool WindowClosed() const { return windowClosed_; }

  // --- The notification-area icon ---
  // What ShowTrayIcon gives: empty, the icon is there; else the reason it is not.
  Text trayRefusal;
  bool trayShown = false;  // an icon is there (ShowTrayIcon accepted)
  Text trayTip;
  std::vector<MenuItem> trayItems;
  // Posted as window input: the user clicks the icon (the trayClick event).
  void UserClicksTray();

  // --- Message boxes (messageBoxes: cleared by the world's ClearCalls) ---
  std::vector<Box> messageBoxes;
  // Called while the box is open, before it pumps.
  std::function<void(const Box&)> onMessageBox;
  // A modal box runs a message loop: when true (the default) the box processes every pending
  // window input once before the user's OK closes it.
  bool messageBoxPumps = true;

  // --- The window menu and the text dialog ---
  std::vector<MenuItem> menuItems;  // what AddWindowMenuItems added, in order
  // Posted as window input: the user picks the menu item (the command event with its id).
  void UserPicksMenuItem(uint32_t id);
  // Every AskText, as title and prompt (in Box's text and title: prompt, title); cleared by the
  // world's ClearCalls.
  std::vector<Box> askedTexts;
  // The user's answers to the next AskText calls, in order: a text for OK, nothing for Cancel.
  // With none left, the user cancels.
  std::deque<std::optional<Text>> askTextAnswers;
  // Called while the dialog is open, before it pumps (as messageBoxPumps says) and is answered.
  std::function<void(const Box&)> onAskText;

  // ===== ProgramWindow ==========================================================================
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
  bool HasDisplay() override { return hasDisplay; }
  void HideMainWindow() override;
  void BringMainWindowToFront() override;
  bool MainWindowShown() override { return windowVisible; }
  Text ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) override;

 private:
  void ClearRecords() override;
  void CloseNow();

  Handle mainWindow_ = 0;
  bool windowClosed_ = false;
  bool everShown_ = false;
};

}  // namespace irdesk::sim
