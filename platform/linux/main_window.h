// The program's one top-level window: the FLTK window with its log box (log_window.h), placed by
// window_placement.h, with its context menu and its modal boxes (modal_boxes.h). Without a
// display the program runs headless: there is no window, every text appended to the log is
// written to standard output as it is appended (UTF-8, CR LF written as LF), and a message box is
// written to standard error.
//
// Sizes are in twips at the boundary and in pixels inside, converted with the display's dots per
// inch (Xft.dpi when set, else the screen's size in millimetres; 15 twips to the pixel at 96 dpi).
// Headless, the window is an imagined one on a screen 768 pixels high at 96 dpi.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/text_output.h"
#include "platform/linux/twips_scale.h"
#include "platform/linux/window_placement.h"
#include "platform/program_window.h"

class Fl_Text_Buffer;

namespace irdesk::linux_backend {

class LogWindow;

class MainWindow {
 public:
  // headless: there is no display (the toolkit's display is open otherwise).
  explicit MainWindow(bool headless);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool Headless() const { return headless_; }
  // Creates the window, hidden. Only one is made; a second call changes nothing.
  void Create(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events);
  bool Created() const { return created_; }
  // True once the user has closed the window and its unload has run.
  bool Gone() const { return gone_; }
  const MainWindowEvents& Events() const { return events_; }

  void SetCaption(const Text& caption);
  // Shows the window; the first call also runs the resize event.
  void Show();
  // A later start of irdesk asks for the window: mapped again (a minimised or hidden window comes
  // back) and raised. Its X window, for a request to the window manager to activate it; 0 without a
  // window to show (headless, not yet shown, or gone). evenUnshown: a window that was never shown
  // (started hidden) is shown now.
  Handle ShowAgain(bool evenUnshown = false);
  // The window leaves the screen and the taskbar (it is withdrawn), keeping the placement it had
  // shown: that is the one its rectangle and state tell while it is hidden, and the one it comes
  // back with.
  void Hide();
  // Shown on the screen: once shown, and neither hidden nor gone (minimised counts as shown).
  bool Shown() const { return !headless_ && shownOnce_ && !hidden_ && !gone_ && !closing_; }
  // Places the window's outer rectangle, frame included (window_placement.h).
  void Move(float left, float top, float width, float height);
  WindowRect Rect();
  // The outer rectangle of the window's normal state: Rect while it is in that state, else the
  // last one it had in it.
  WindowRect NormalRect();
  WindowState State();
  float ScreenHeightTwips();
  // The screens and the work area (screen_layout.h). Headless: no screens.
  ScreenLayout Screens();

  void MoveLogBox(float left, float top, float width, float height);
  Text LogText() const { return log_; }
  void SetLogText(const Text& text);
  void AppendToLog(const Text& text);

  // A modal box with the text, the title and an OK button; pump waits for and processes the
  // program's messages, and is run until the box has been closed (OK, Enter, Escape or the close
  // button) or pump says false (the box must go). Headless: "title: text" on standard error, and
  // it returns at once.
  void MessageBox(const Text& text, const Text& title, BoxKind kind, const std::function<bool()>& pump);
  // A modal dialog with the title, the prompt, an edit field holding answer, OK and Cancel; pump
  // as for MessageBox. True with the text for OK or Enter; false for Cancel, Escape or the close
  // button, and at once headless.
  bool AskText(const Text& title, const Text& prompt, Text& answer, const std::function<bool()>& pump);

  // The log box's context menu (right click, or the Menu key): the log's own Copy (to the
  // clipboard), Select all and Clear (the view alone), then the program's items, and the picks of
  // those not yet delivered. A pick is taken from inside the toolkit's event handling and
  // delivered to the command event afterwards, from DeliverMenuPicks, so that the program's
  // handler runs outside it.
  void AddMenuItems(const std::vector<MenuItem>& items);
  bool HasMenu() const { return buffer_ != nullptr; }
  void ShowMenu(int x, int y);
  void DeliverMenuPicks();
  bool MenuPicksPending() const { return !menuPicks_.empty(); }

  // The program asked to close the window: runs the unload event (once), then the window goes.
  void Close() { OnCloseRequest(); }

  // Called by the toolkit window.
  void OnResized();
  void OnMoved(bool sized);  // a move or a size change, whoever made it
  void OnMappingChanged();
  void OnCloseRequest();
  // The user's close (the close button, a window manager's WM_DELETE_WINDOW): asks the closing
  // event first, which may keep the window.
  void OnUserClose();
  // Called for every event of the display before the toolkit sees it.
  void OnDisplayEvent(const void* event);

 private:
  // The placement's NoteNormal, while there is a window that has not gone.
  void NoteNormal();

  bool headless_;
  bool created_ = false;
  bool shownOnce_ = false;
  bool closing_ = false;
  bool gone_ = false;
  MainWindowEvents events_;
  TwipsScale scale_;
  Text log_;
  Text caption_;
  std::string captionUtf8_;  // FLTK keeps a pointer to the label
  WindowState lastState_ = WindowState::kNormal;
  bool hidden_ = false;
  WindowRect hiddenRect_;  // the normal rectangle the window had when it was hidden
  bool handlerInstalled_ = false;
  // Headless stand-ins for what the window would hold.
  WindowRect headlessRect_;
  LineBreakFolder stdoutBreaks_;
  // With a display.
  WindowPlacement placement_;
  std::unique_ptr<Fl_Text_Buffer> buffer_;
  // The log's lines the box has not taken yet (UTF-8, without CR): the toolkit's check puts them in.
  std::string pendingLog_;
  bool checkAdded_ = false;
  static void PutPendingLogIntoBox(void* self);
  std::unique_ptr<LogWindow> window_;
  std::vector<MenuItem> menuItems_;
  std::vector<std::string> menuLabels_;  // UTF-8, as the toolkit's menu shows them
  std::deque<uint32_t> menuPicks_;
};

}  // namespace irdesk::linux_backend
