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
#include <functional>
#include <memory>
#include <string>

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
  void Move(float left, float top, float width, float height);
  WindowRect Rect();
  WindowState State();
  float ScreenHeightTwips();

  void MoveLogBox(float left, float top, float width, float height);
  Text LogText() const { return log_; }
  void SetLogText(const Text& text);
  void AppendToLog(const Text& text);

  // A modal box with the text, the title and an OK button; pump waits for and processes the
  // program's messages, and is run until the box has been closed (OK, Enter, Escape or the close
  // button). Headless: "title: text" on standard error, and it returns at once.
  void MessageBox(const Text& text, const Text& title, const std::function<void()>& pump);

  // Called by the toolkit window.
  void OnResized();
  void OnMappingChanged();
  void OnCloseRequest();

 private:
  int ToPixelsX(float twips) const;
  int ToPixelsY(float twips) const;
  struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  Frame FrameExtents() const;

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
  // Headless stand-ins for what the window would hold.
  WindowRect headlessRect_;
  LineBreakFolder stdoutBreaks_;
  // With a display.
  std::unique_ptr<Fl_Text_Buffer> buffer_;
  std::unique_ptr<LogWindow> window_;
};

}  // namespace irdesk::linux_backend
