// The program's one top-level window: an FLTK 1.3 double-buffered window holding the read-only,
// word-wrapping log box with a vertical scroll bar. Without a display the program runs headless:
// there is no window, every text appended to the log is written to standard output as it is
// appended (UTF-8, CR LF written as LF), and a message box is written to standard error.
//
// Sizes are in twips at the boundary and in pixels inside, converted with the display's dots per
// inch (Xft.dpi when set, else the screen's size in millimetres; 15 twips to the pixel at 96 dpi).
// Headless, the window is an imagined one on a screen 768 pixels high at 96 dpi.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/text_output.h"
#include "platform/os.h"

class Fl_Text_Buffer;

namespace irdesk::linux_backend {

class LogWindow;

// Opens the toolkit's connection to the display named by DISPLAY, once per process (FLTK keeps
// one connection). False when DISPLAY is unset or empty, or the display cannot be opened.
bool OpenToolkitDisplay();
// The descriptor of that connection, or -1.
int ToolkitDisplayFd();

class MainWindow {
 public:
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

  void SetCaption(const Text& caption);
  // Shows the window; the first call also runs the resize event.
  void Show();
  // Places the window's outer rectangle, frame included. Before the window manager has framed the
  // window, the frame is the one it announces (_NET_REQUEST_FRAME_EXTENTS) or none; once it has,
  // the rectangle is placed again with the real frame, so that the window gets the outer size and
  // position asked for. Until then Rect gives the rectangle asked for.
  void Move(float left, float top, float width, float height);
  WindowRect Rect();
  // The outer rectangle of the window's normal state: Rect while it is in that state, else the
  // last one it had in it.
  WindowRect NormalRect();
  WindowState State();
  float ScreenHeightTwips();
  // The active monitors (RandR 1.5; without it the toolkit's Xinerama screens, the first being the
  // primary) and the primary's part of the window manager's work area (_NET_WORKAREA of the current
  // desktop), or the whole primary monitor without one. Headless: no screens.
  ScreenLayout Screens();

  void MoveLogBox(float left, float top, float width, float height);
  Text LogText() const { return log_; }
  void SetLogText(const Text& text);
  void AppendToLog(const Text& text);

  // A modal box with the text, the title and an OK button; pump waits for and processes the
  // program's messages, and is run until the box has been closed (OK, Enter, Escape or the close
  // button). Headless: "title: text" on standard error, and it returns at once.
  void MessageBox(const Text& text, const Text& title, const std::function<void()>& pump);
  // A modal dialog with the title, the prompt, an edit field holding answer, OK and Cancel; pump
  // as for MessageBox. True with the text for OK or Enter; false for Cancel, Escape or the close
  // button, and at once headless.
  bool AskText(const Text& title, const Text& prompt, Text& answer, const std::function<void()>& pump);

  // The log box's context menu (right click, or the Menu key): its items, and the picks not yet
  // delivered. A pick is taken from inside the toolkit's event handling and delivered to the
  // command event afterwards, from DeliverMenuPicks, so that the program's handler runs outside it.
  void AddMenuItems(const std::vector<MenuItem>& items);
  bool HasMenu() const { return !menuItems_.empty(); }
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
  // Called for every event of the display before the toolkit sees it.
  void OnDisplayEvent(const void* event);

 private:
  int ToPixelsX(float twips) const;
  int ToPixelsY(float twips) const;
  struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  // An outer rectangle in pixels.
  struct Outer {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Outer&, const Outer&) = default;
  };
  // The frame the window manager reports for the window, if it has.
  std::optional<Frame> ReportedFrame() const;
  // The reported frame, else the announced one, else none.
  Frame CurrentFrame() const;
  // Once, before the window is first shown: whether a window manager reports frames, and the frame
  // it announces for a new window.
  void LearnWindowManager();
  void Apply(const Outer& outer, const Frame& frame);
  // Places the asked-for rectangle again when the frame turned out other than assumed or the
  // window is not where it was put; gives up after two tries (a window manager that keeps its
  // own idea wins).
  void Settle();
  // Remembers the rectangle of the normal state while the window is in it, both as they are when
  // the program looks (the toolkit asks the server for the geometry).
  void NoteNormal();
  // Follows the window's geometry, state and frame through the display events in their order, and
  // remembers the rectangle of the normal state from them: a move that the program handles only
  // once the window has been maximised is still the move of a normal window.
  void FollowEvent(const void* event);
  // What the events so far say of the outer rectangle: the program's placement has settled once
  // it shows the rectangle asked for, and in the normal state it is the normal rectangle.
  void NoteOrderedNormal();
  void FollowState();
  WindowRect ToTwips(const Outer& outer) const;

  bool headless_;
  bool created_ = false;
  bool shownOnce_ = false;
  bool closing_ = false;
  bool gone_ = false;
  MainWindowEvents events_;
  double twipsPerPixelX_ = 15;
  double twipsPerPixelY_ = 15;
  Text log_;
  Text caption_;
  std::string captionUtf8_;  // FLTK keeps a pointer to the label
  WindowState lastState_ = WindowState::kNormal;
  bool learnedWindowManager_ = false;
  bool managerReportsFrames_ = false;        // a window manager that sets _NET_FRAME_EXTENTS runs
  std::optional<Frame> announcedFrame_;      // its answer to _NET_REQUEST_FRAME_EXTENTS
  std::optional<Outer> asked_;               // placed by the program, not yet settled
  Frame assumedFrame_;                       // the frame the last placement counted with
  int settleTries_ = 0;
  bool applying_ = false;                    // the program itself is moving the window
  std::optional<WindowRect> normal_;         // the last rectangle of the normal state
  // The window as of the display events handled so far (not as the server has it now).
  struct Ordered {
    std::optional<WindowState> state = WindowState::kNormal;  // none: not known at this point
    std::optional<Frame> frame;     // _NET_FRAME_EXTENTS
    unsigned long frameWindow = 0;  // the window manager's window that holds ours, if any
    bool frameOnRoot = false;       // a child of the root: its events give root positions
    bool frameKnown = false;        // an event has told where the frame is
    int frameX = 0, frameY = 0;     // the root position of the inside of frameWindow
    int x = 0, y = 0;               // our window's inside, in the frame (or on the root)
    int w = 0, h = 0;
    bool placed = false;            // a ConfigureNotify has told where the window is
  };
  Ordered ordered_;
  bool handlerInstalled_ = false;
  // Headless stand-ins for what the window would hold.
  WindowRect headlessRect_;
  LineBreakFolder stdoutBreaks_;
  // With a display.
  std::unique_ptr<Fl_Text_Buffer> buffer_;
  std::unique_ptr<LogWindow> window_;
  std::vector<MenuItem> menuItems_;
  std::vector<std::string> menuLabels_;  // UTF-8, as the toolkit's menu shows them
  std::deque<uint32_t> menuPicks_;
};

}  // namespace irdesk::linux_backend
