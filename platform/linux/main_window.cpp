#include "platform/linux/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/common/utf8.h"

// FLTK draws text through Xft and fontconfig, whose caches are never freed before the process
// ends. The sanitizer build's leak checker calls this (when it is there) and is told about them,
// and only about them; in other builds nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace irdesk::linux_backend {
namespace {

constexpr int kHeadlessScreenHeight = 768;
constexpr double kTwipsPerInch = 1440;
constexpr int kLogTextSize = 12;
constexpr int kMessageTextSize = 14;

Display* gToolkitDisplay = nullptr;
bool gToolkitTried = false;

// The dots per inch that the desktop asks programs to use, else the screen's physical ones,
// rounded; 96 when neither is sensible.
void DisplayDpi(double& x, double& y) {
  x = y = 96;
  if (const char* xft = XGetDefault(fl_display, "Xft", "dpi")) {
    double dpi = std::atof(xft);
    if (dpi >= 30 && dpi <= 1000) {
      x = y = std::round(dpi);
      return;
    }
  }
  float h = 0, v = 0;
  Fl::screen_dpi(h, v, 0);
  if (h >= 30 && h <= 1000 && v >= 30 && v <= 1000) {
    x = std::round(h);
    y = std::round(v);
  }
}

std::vector<long> CardinalProperty(Window window, const char* name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(fl_display, window, XInternAtom(fl_display, name, False), 0, 64, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

// The text of a message box, drawn without FLTK's "@" symbols, wrapped to the width.
class MessageText : public Fl_Widget {
 public:
  MessageText(int x, int y, int w, int h, std::string text) : Fl_Widget(x, y, w, h), text_(std::move(text)) {}
  void draw() override {
    fl_font(FL_HELVETICA, kMessageTextSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), y(), w(), h(), Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_WRAP | FL_ALIGN_INSIDE),
            nullptr, 0);
  }

 private:
  std::string text_;
};

void HideWindow(Fl_Widget*, void* window) { static_cast<Fl_Window*>(window)->hide(); }

}  // namespace

// The FLTK window. The log box stays where the program put it when the window's size changes:
// laying it out is the program's resize handler's work.
class LogWindow : public Fl_Double_Window {
 public:
  LogWindow(int w, int h, MainWindow* owner, Fl_Text_Buffer* buffer) : Fl_Double_Window(w, h), owner_(owner) {
    log = new Fl_Text_Display(0, 0, w, h);
    log->buffer(buffer);
    log->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
    log->scrollbar_align(FL_ALIGN_RIGHT);
    log->textsize(kLogTextSize);
    end();
    resizable(this);
    callback(CloseCallback, owner);
  }

  void resize(int x, int y, int w, int h) override {
    bool sized = w != this->w() || h != this->h();
    int lx = log->x(), ly = log->y(), lw = log->w(), lh = log->h();
    Fl_Double_Window::resize(x, y, w, h);
    log->resize(lx, ly, lw, lh);
    if (sized) owner_->OnResized();
  }

  int handle(int event) override {
    int result = Fl_Double_Window::handle(event);
    if (event == FL_SHOW || event == FL_HIDE) owner_->OnMappingChanged();
    return result;
  }

  Fl_Text_Display* log;

 private:
  static void CloseCallback(Fl_Widget*, void* owner) {
    // FLTK closes a window on Escape; a Windows window does not.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<MainWindow*>(owner)->OnCloseRequest();
  }

  MainWindow* owner_;
};

bool OpenToolkitDisplay() {
  if (!gToolkitTried) {
    gToolkitTried = true;
    const char* name = std::getenv("DISPLAY");
    if (name != nullptr && name[0] != '\0') {
      gToolkitDisplay = XOpenDisplay(nullptr);
      if (gToolkitDisplay != nullptr) {
        fl_open_display(gToolkitDisplay);
      } else {
        std::fprintf(stderr, "irdesk: cannot open display %s; running without a window\n", name);
      }
    }
  }
  return gToolkitDisplay != nullptr;
}

int ToolkitDisplayFd() { return gToolkitDisplay != nullptr ? ConnectionNumber(gToolkitDisplay) : -1; }

MainWindow::MainWindow(bool headless) : headless_(headless) {
  if (!headless_) DisplayDpi(twipsPerPixelX_, twipsPerPixelY_);
  twipsPerPixelX_ = headless_ ? 15 : kTwipsPerInch / twipsPerPixelX_;
  twipsPerPixelY_ = headless_ ? 15 : kTwipsPerInch / twipsPerPixelY_;
}

MainWindow::~MainWindow() {
  window_.reset();  // the log box leaves the buffer before the buffer goes
  buffer_.reset();
  std::string rest = stdoutBreaks_.Finish();
  if (!rest.empty()) {
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    std::fflush(stdout);
  }
}

int MainWindow::ToPixelsX(float twips) const { return static_cast<int>(std::lround(twips / twipsPerPixelX_)); }
int MainWindow::ToPixelsY(float twips) const { return static_cast<int>(std::lround(twips / twipsPerPixelY_)); }

void MainWindow::Create(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) {
  if (created_) return;
  created_ = true;
  events_ = std::move(events);
  int w = std::max(1, ToPixelsX(static_cast<float>(clientWidthTwips)));
  int h = std::max(1, ToPixelsY(static_cast<float>(clientHeightTwips)));
  if (headless_) {
    headlessRect_ = {0, 0, static_cast<float>(w * twipsPerPixelX_), static_cast<float>(h * twipsPerPixelY_)};
    return;
  }
  buffer_ = std::make_unique<Fl_Text_Buffer>();
  window_ = std::make_unique<LogWindow>(w, h, this, buffer_.get());
}

void MainWindow::SetCaption(const Text& caption) {
  caption_ = caption;
  captionUtf8_ = Utf8FromText(caption);
  if (window_) window_->copy_label(captionUtf8_.c_str());
}

void MainWindow::Show() {
  if (!created_ || gone_) return;
  if (window_) window_->show();
  if (!shownOnce_) {
    shownOnce_ = true;
    OnResized();
  }
}

MainWindow::Frame MainWindow::FrameExtents() const {
  Frame frame;
  if (!window_ || !window_->shown()) return frame;
  std::vector<long> extents = CardinalProperty(fl_xid(window_.get()), "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() == 4) {
    frame.left = static_cast<int>(extents[0]);
    frame.right = static_cast<int>(extents[1]);
    frame.top = static_cast<int>(extents[2]);
    frame.bottom = static_cast<int>(extents[3]);
  }
  return frame;
}

void MainWindow::Move(float left, float top, float width, float height) {
  if (!created_ || gone_) return;
  if (headless_) {
    WindowRect before = headlessRect_;
    headlessRect_ = {left, top, width, height};
    if (before.width != width || before.height != height) OnResized();
    return;
  }
  Frame frame = FrameExtents();
  // X has no empty windows: the client area keeps at least one pixel.
  int w = std::max(1, ToPixelsX(width) - frame.left - frame.right);
  int h = std::max(1, ToPixelsY(height) - frame.top - frame.bottom);
  window_->resize(ToPixelsX(left) + frame.left, ToPixelsY(top) + frame.top, w, h);
}

WindowRect MainWindow::Rect() {
  if (headless_ || !window_) return headlessRect_;
  Frame frame = FrameExtents();
  auto x = static_cast<float>(twipsPerPixelX_);
  auto y = static_cast<float>(twipsPerPixelY_);
  return {static_cast<float>(window_->x() - frame.left) * x, static_cast<float>(window_->y() - frame.top) * y,
          static_cast<float>(window_->w() + frame.left + frame.right) * x,
          static_cast<float>(window_->h() + frame.top + frame.bottom) * y};
}

WindowState MainWindow::State() {
  if (!window_ || !window_->shown()) return WindowState::kNormal;
  Window xid = fl_xid(window_.get());
  Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
  std::vector<long> state = CardinalProperty(xid, "WM_STATE", wmState);
  constexpr long kIconicState = 3;
  if (!state.empty() && state[0] == kIconicState) return WindowState::kMinimized;
  std::vector<long> netState = CardinalProperty(xid, "_NET_WM_STATE", XA_ATOM);
  auto has = [&](const char* name) {
    return std::find(netState.begin(), netState.end(), static_cast<long>(XInternAtom(fl_display, name, False))) !=
           netState.end();
  };
  if (has("_NET_WM_STATE_HIDDEN")) return WindowState::kMinimized;
  if (has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")) return WindowState::kMaximized;
  // Unmapped by someone else than the program: a window manager that iconified it.
  if (!window_->visible()) return WindowState::kMinimized;
  return WindowState::kNormal;
}

float MainWindow::ScreenHeightTwips() {
  int height = kHeadlessScreenHeight;
  if (!headless_) {
    int x = 0, y = 0, w = 0;
    Fl::screen_xywh(x, y, w, height, 0);
  }
  return static_cast<float>(height * twipsPerPixelY_);
}

void MainWindow::MoveLogBox(float left, float top, float width, float height) {
  if (!window_) return;
  window_->log->resize(ToPixelsX(left), ToPixelsY(top), std::max(0, ToPixelsX(width)),
                       std::max(0, ToPixelsY(height)));
  window_->redraw();
}

void MainWindow::SetLogText(const Text& text) {
  log_ = text;
  if (buffer_) buffer_->text(WithoutCr(Utf8FromText(text)).c_str());
}

void MainWindow::AppendToLog(const Text& text) {
  log_ += text;
  if (headless_) {
    std::string bytes = stdoutBreaks_.Fold(Utf8FromText(text));
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
    return;
  }
  if (!buffer_) return;
  buffer_->append(WithoutCr(Utf8FromText(text)).c_str());
  // As the text box does with its caret: the end of the text comes into view.
  window_->log->insert_position(buffer_->length());
  window_->log->show_insert_position();
}

void MainWindow::MessageBox(const Text& text, const Text& title, const std::function<void()>& pump) {
  std::string caption = Utf8FromText(title);
  if (headless_) {
    std::string body = LineBreakFolder().Fold(Utf8FromText(text));
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), body.c_str());
    std::fflush(stderr);
    return;
  }
  std::string body = WithoutCr(Utf8FromText(text));
  constexpr int kMargin = 16, kButtonWidth = 90, kButtonHeight = 28, kTextWidth = 420;
  fl_font(FL_HELVETICA, kMessageTextSize);
  int textWidth = kTextWidth, textHeight = 0;
  fl_measure(body.c_str(), textWidth, textHeight, 0);
  textWidth = std::max(textWidth, kButtonWidth);
  textHeight = std::max(textHeight, kMessageTextSize);
  int w = textWidth + 2 * kMargin;
  int h = textHeight + kButtonHeight + 3 * kMargin;

  Fl_Window box(w, h);
  box.copy_label(caption.c_str());
  new MessageText(kMargin, kMargin, textWidth, textHeight, body);
  auto* ok = new Fl_Return_Button((w - kButtonWidth) / 2, h - kMargin - kButtonHeight, kButtonWidth, kButtonHeight, "OK");
  ok->callback(HideWindow, &box);
  box.callback(HideWindow, &box);  // the close button and Escape
  box.end();
  box.set_modal();
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  box.position(sx + (sw - w) / 2, sy + (sh - h) / 2);
  box.show();
  while (box.shown()) pump();
}

void MainWindow::OnResized() {
  if (gone_ || closing_ || !events_.resize) return;
  lastState_ = State();
  events_.resize();
}

void MainWindow::OnMappingChanged() {
  if (gone_ || closing_ || !shownOnce_) return;
  if (State() != lastState_) OnResized();
}

void MainWindow::OnCloseRequest() {
  if (gone_ || closing_) return;
  closing_ = true;
  if (events_.unload) events_.unload();
  gone_ = true;
  window_->hide();
}

}  // namespace irdesk::linux_backend
