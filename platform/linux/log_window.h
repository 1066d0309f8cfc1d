// The FLTK window of the main window: a double-buffered window holding the read-only,
// word-wrapping log box with a vertical scroll bar, which tells its MainWindow of every change of
// its size, position and mapping, of the user's close, and opens its context menu.
#pragma once

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Text_Display.H>

class Fl_Text_Buffer;

namespace irdesk::linux_backend {

class MainWindow;

// The log box stays where the program put it when the window's size changes: laying it out is the
// program's resize handler's work.
class LogWindow : public Fl_Double_Window {
 public:
  // The log box shows buffer from AttachText on.
  LogWindow(int w, int h, MainWindow* owner, Fl_Text_Buffer* buffer);

  // Gives the log box its text, once: from then on it lays the text out in its font, whose first
  // use loads the font configuration (tens of milliseconds), so the main window calls it when
  // the toolkit first runs, after start-up, not as the window is made.
  void AttachText();

  void resize(int x, int y, int w, int h) override;
  // The program's placement: also a position of 0, 0 is one the window manager must keep.
  void Place(int x, int y, int w, int h);
  int handle(int event) override;

  Fl_Text_Display* log;

 private:
  static void CloseCallback(Fl_Widget*, void* owner);

  MainWindow* owner_;
  Fl_Text_Buffer* buffer_;
};

}  // namespace irdesk::linux_backend
