/*
 * Wraps an FLTK window around a log display and passes geometry, mapping, menu and close events to
 * its owner. Both user and program resizes go through resize, which holds the log box still and
 * then notifies the owner.
 */
#include "platform/linux/log_window.h"

#include <FL/Fl.H>

#include "platform/linux/main_window.h"

namespace irdesk::linux_backend {
namespace {

constexpr int kLogTextSize = 12;

}  // namespace

LogWindow::LogWindow(int w, int h, MainWindow* owner, Fl_Text_Buffer* buffer)
    : Fl_Double_Window(w, h), owner_(owner), buffer_(buffer) {
  log = new Fl_Text_Display(0, 0, w, h);
  log->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  log->scrollbar_align(FL_ALIGN_RIGHT);
  log->textsize(kLogTextSize);
  // Ends the group, so widgets created later do not become children of this window.
  end();
  resizable(this);
  callback(CloseCallback, owner);
}

void LogWindow::AttachText() {
  if (log->buffer() == nullptr) log->buffer(buffer_);
}

void LogWindow::resize(int x, int y, int w, int h) {
  // Compared before the base call, which overwrites the old geometry.
  bool sized = w != this->w() || h != this->h();
  bool moved = x != this->x() || y != this->y();
  int lx = log->x(), ly = log->y(), lw = log->w(), lh = log->h();
  Fl_Double_Window::resize(x, y, w, h);
  // The base class scales its children with the window; this puts the log box back.
  log->resize(lx, ly, lw, lh);
  if (sized) owner_->OnResized();
  if (sized || moved) owner_->OnMoved(sized);
}

void LogWindow::Place(int x, int y, int w, int h) {
  force_position(1);
  resize(x, y, w, h);
}

int LogWindow::handle(int event) {
  // The context menu: a right click anywhere in the window, or the Menu key.
  if (owner_->HasMenu()) {
    if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
      owner_->ShowMenu(Fl::event_x(), Fl::event_y());
      return 1;
    }
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Menu) {
      // A key press has no click point, so the menu opens just inside the log's corner.
      owner_->ShowMenu(log->x() + 10, log->y() + 10);
      return 1;
    }
  }
  int result = Fl_Double_Window::handle(event);
  // Told after the base class has handled the event, so the owner sees the new state.
  if (event == FL_SHOW || event == FL_HIDE) owner_->OnMappingChanged();
  return result;
}

void LogWindow::CloseCallback(Fl_Widget*, void* owner) {
  // FLTK closes a window on Escape; a Windows window does not.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<MainWindow*>(owner)->OnUserClose();
}

}  // namespace irdesk::linux_backend
