// The program's one top-level window: its caption, placement and state, the screens it may lie on,
// its log text box, its menu, and the modal boxes it shows. Sizes and positions are in twips.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/types.h"

namespace irdesk {

enum class WindowState { kNormal, kMinimized, kMaximized };

// A window's outer rectangle in twips, frame and caption included, relative to the screen.
struct WindowRect {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
};

// The screens of the desktop, in twips, in the coordinates of the window's rectangle.
struct ScreenLayout {
  std::vector<WindowRect> screens;  // every screen (monitor); empty when the system names none
  WindowRect primaryWorkArea;       // the primary screen less its task bars and panels
};

// What the platform calls on the main window: Form_Resize and Form_Unload, the end of the user's
// session, and the items the program added to the window's menu.
struct MainWindowEvents {
  std::function<void()> resize;  // size or state changed, and when first shown
  std::function<void()> unload;  // the user closed the window; the window goes afterwards
  // The user's session ends (log off, shut down): the program may be ended without a close. The
  // window and everything else are still there when it runs. (Windows: WM_QUERYENDSESSION and
  // WM_ENDSESSION; the Linux backend has no such notice and never calls it.)
  std::function<void()> sessionEnding;
  // Something outside asks the program to stop (Linux: SIGTERM from a service manager's stop or a
  // kill, SIGINT from Ctrl+C; cause is the signal's name). It runs from the message processing,
  // never inside a modal box: a box open then is closed as its Cancel or OK, and the request comes
  // once it has gone. Without a handler the window closes. (Windows asks a window to close with
  // WM_CLOSE, which is the user's close; it never calls this.)
  std::function<void(const Text& cause)> stopRequested;
  std::function<void(uint32_t id)> command;  // the user picked the window-menu item id
  // The computer has resumed from sleep or hibernation, once for each resume (Windows:
  // WM_POWERBROADCAST with PBT_APMRESUMEAUTOMATIC; Linux: logind's PrepareForSleep(false) on the
  // system bus, headless too; without a system bus it never comes).
  std::function<void()> resumed;
  // The user's close (the close button, Alt+F4, WM_CLOSE from outside; not CloseMainWindow):
  // false keeps the window, which the handler has hidden. Without a handler the window closes.
  std::function<bool()> closing;
  // The user clicked the notification-area icon (ShowTrayIcon) with the left button.
  std::function<void()> trayClick;
};

// What a message box tells, shown by its icon: a fact, something that did not happen as asked,
// or a failure.
enum class BoxKind { kInformation, kWarning, kError };

// An item of the main window's menu. The id has its low four bits clear and lies below 0xF000,
// as Windows asks of the commands of a window's system menu (its WM_SYSCOMMAND value). In text,
// "&" marks the access key (the next letter, underlined), "&&" stands for an "&".
struct MenuItem {
  uint32_t id = 0;
  Text text;
};
constexpr uint32_t kMenuIdMask = 0xFFF0;
constexpr uint32_t kMenuIdLimit = 0xF000;

class ProgramWindow {
 public:
  virtual ~ProgramWindow() = default;

  // Creates the program's one top-level window, hidden, with its client area of the given design
  // size in twips and its multi-line log text box. Returns its handle.
  virtual Handle CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) = 0;
  virtual void SetCaption(const Text& caption) = 0;
  virtual void ShowMainWindow() = 0;                                                  // modeless, no owner
  virtual void MoveMainWindow(float left, float top, float width, float height) = 0;  // one operation
  virtual WindowRect MainWindowRect() = 0;
  // The outer rectangle the window has in its normal state, and comes back to from minimised or
  // maximised (GetWindowPlacement's normal position, in screen coordinates). While the window is
  // in its normal state it is MainWindowRect.
  virtual WindowRect MainWindowNormalRect() = 0;
  virtual WindowState MainWindowState() = 0;
  virtual float ScreenHeightTwips() = 0;
  // Every screen and the primary screen's work area. No screens when nothing is known of them
  // (no display).
  virtual ScreenLayout Screens() = 0;
  // The log text box: its placement in twips (relative to the client area), its text, and the
  // append (selection start at the end, selection replaced by the text, scrolled to it). The box
  // may take an appended line only at the next message pass, so that whatever the message goes on
  // to do does not wait for the box to be redrawn; LogText has every line at once, in order.
  virtual void MoveLogBox(float left, float top, float width, float height) = 0;
  virtual Text LogText() = 0;
  virtual void SetLogText(const Text& text) = 0;
  virtual void AppendToLog(const Text& text) = 0;
  // A modal box with an OK button and the icon of its kind; it processes window messages while
  // open.
  virtual void MessageBox(const Text& text, const Text& title, BoxKind kind = BoxKind::kInformation) = 0;
  // Adds items at the end of the main window's menu: on Windows the window's system menu (the menu
  // of the title bar's icon), after a separator; on Linux a context menu of the log box (right
  // click). A pick reaches MainWindowEvents::command with the item's id, from the message
  // processing. Items whose id breaks the rule of MenuItem are left out. Headless: nothing.
  virtual void AddWindowMenuItems(const std::vector<MenuItem>& items) = 0;
  // Asks for one line of text: a modal dialog titled title with prompt, an edit field holding
  // answer, OK and Cancel; it processes window messages while open. True with the text in answer
  // for OK (or Enter); false, answer unchanged, for Cancel, Escape or the close button, and at
  // once when there is no display.
  virtual bool AskText(const Text& title, const Text& prompt, Text& answer) = 0;
  // Asks the main window to close as the user's close does: the unload event runs from the next
  // message processing, then the window is gone. Headless, the unload event runs all the same.
  virtual void CloseMainWindow() = 0;
  // Whether the window is on a display. False when the program runs headless (Linux without a
  // display): its window has no place on any screen, and its log goes to standard output.
  virtual bool HasDisplay() = 0;

  // The window hidden (no taskbar button, not on the screen) or shown again restored and at the
  // front, and whether it is shown (minimised counts as shown).
  virtual void HideMainWindow() = 0;
  virtual void BringMainWindowToFront() = 0;
  virtual bool MainWindowShown() = 0;
  // An icon of the program in the notification area with the tooltip tip and, for a right click,
  // a menu of items (the last one after a separator) whose picks reach MainWindowEvents::command as the window menu's
  // do; a left click reaches trayClick. Called again it replaces the tip and the menu. Empty when the icon is there;
  // else why not, for the log: the icon then comes as soon as a notification area does. The icon stays while the window
  // exists, also across a restart of the area.
  virtual Text ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) = 0;
};

}  // namespace irdesk
