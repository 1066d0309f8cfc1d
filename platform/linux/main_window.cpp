#include "platform/linux/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

std::vector<long> CardinalProperty(Window window, const char* name, Atom type, long maxValues = 64) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(fl_display, window, XInternAtom(fl_display, name, False), 0, maxValues, False, type, &actual,
                         &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + count);
  }
  if (data != nullptr) XFree(data);
  return values;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Looks at windows that may have gone (a window manager's, left named on the root after it ended):
// their errors are expected and dropped instead of reported.
class QuietErrors {
 public:
  QuietErrors() {
    XSync(fl_display, False);
    previous_ = XSetErrorHandler(&IgnoreXError);
  }
  ~QuietErrors() {
    XSync(fl_display, False);  // every error of the requests made meanwhile arrives here
    XSetErrorHandler(previous_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  XErrorHandler previous_ = nullptr;
};

bool Contains(const std::vector<long>& atoms, const char* name) {
  return std::find(atoms.begin(), atoms.end(), static_cast<long>(XInternAtom(fl_display, name, False))) != atoms.end();
}

// How long a window manager that can announce frames may take to answer.
constexpr int kFrameAnswerMs = 250;

// The frame a window manager gives a new top-level window, asked with _NET_REQUEST_FRAME_EXTENTS
// for a window of our own that is never shown; nothing when no answer comes in time. Other events
// stay queued for the toolkit.
std::optional<std::array<long, 4>> AskFrameExtents(Window root) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  Window probe = XCreateWindow(fl_display, root, 0, 0, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWEventMask, &attributes);
  const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = probe;
  request.xclient.message_type = XInternAtom(fl_display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(fl_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  XFlush(fl_display);

  struct Wanted {
    Window window;
    Atom atom;
  } wanted{probe, extents};
  auto matches = [](Display*, XEvent* event, XPointer arg) -> Bool {
    const auto* w = reinterpret_cast<const Wanted*>(arg);
    return event->type == PropertyNotify && event->xproperty.window == w->window && event->xproperty.atom == w->atom;
  };
  std::optional<std::array<long, 4>> frame;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFrameAnswerMs);
  for (;;) {
    XEvent event;
    if (XCheckIfEvent(fl_display, &event, matches, reinterpret_cast<XPointer>(&wanted))) {
      std::vector<long> values = CardinalProperty(probe, "_NET_FRAME_EXTENTS", XA_CARDINAL);
      if (values.size() == 4) frame = std::array<long, 4>{values[0], values[1], values[2], values[3]};
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{ConnectionNumber(fl_display), POLLIN, 0};
    if (poll(&entry, 1, static_cast<int>(left.count())) > 0) XEventsQueued(fl_display, QueuedAfterReading);
  }
  XDestroyWindow(fl_display, probe);
  return frame;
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

// The answer of the text dialog: OK sets accepted; every way of closing hides the window.
struct TextDialog {
  Fl_Window* window = nullptr;
  bool accepted = false;
};

void AcceptText(Fl_Widget*, void* dialog) {
  auto* text = static_cast<TextDialog*>(dialog);
  text->accepted = true;
  text->window->hide();
}

void CancelText(Fl_Widget*, void* dialog) { static_cast<TextDialog*>(dialog)->window->hide(); }

// Shows box as a modal dialog in the middle of the first screen, gives focus (when there is one)
// the keyboard, and pumps until the box is closed.
void RunModal(Fl_Window& box, Fl_Widget* focus, const std::function<void()>& pump) {
  box.set_modal();
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_xywh(sx, sy, sw, sh, 0);
  box.position(sx + (sw - box.w()) / 2, sy + (sh - box.h()) / 2);
  box.show();
  if (focus != nullptr) focus->take_focus();
  while (box.shown()) pump();
}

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
    bool moved = x != this->x() || y != this->y();
    int lx = log->x(), ly = log->y(), lw = log->w(), lh = log->h();
    Fl_Double_Window::resize(x, y, w, h);
    log->resize(lx, ly, lw, lh);
    if (sized) owner_->OnResized();
    if (sized || moved) owner_->OnMoved(sized);
  }

  // The program's placement: also a position of 0, 0 is one the window manager must keep.
  void Place(int x, int y, int w, int h) {
    force_position(1);
    resize(x, y, w, h);
  }

  int handle(int event) override {
    // The context menu: a right click anywhere in the window, or the Menu key.
    if (owner_->HasMenu()) {
      if (event == FL_PUSH && Fl::event_button() == FL_RIGHT_MOUSE) {
        owner_->ShowMenu(Fl::event_x(), Fl::event_y());
        return 1;
      }
      if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Menu) {
        owner_->ShowMenu(log->x() + 10, log->y() + 10);
        return 1;
      }
    }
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

namespace {

int SeeDisplayEvent(void* event, void* owner) {
  static_cast<MainWindow*>(owner)->OnDisplayEvent(event);
  return 0;  // the toolkit handles it as ever
}

}  // namespace

MainWindow::~MainWindow() {
  if (handlerInstalled_) Fl::remove_system_handler(&SeeDisplayEvent);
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
  Fl::add_system_handler(&SeeDisplayEvent, this);
  handlerInstalled_ = true;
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

std::optional<MainWindow::Frame> MainWindow::ReportedFrame() const {
  if (!window_ || !window_->shown()) return std::nullopt;
  std::vector<long> extents = CardinalProperty(fl_xid(window_.get()), "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() != 4) return std::nullopt;
  return Frame{static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
               static_cast<int>(extents[3])};
}

MainWindow::Frame MainWindow::CurrentFrame() const {
  if (std::optional<Frame> reported = ReportedFrame()) return *reported;
  return announcedFrame_.value_or(Frame{});
}

void MainWindow::LearnWindowManager() {
  if (learnedWindowManager_ || headless_) return;
  learnedWindowManager_ = true;
  const Window root = RootWindow(fl_display, fl_screen);
  std::vector<long> supported;
  {
    QuietErrors quiet;
    // The window manager's own window names itself; a root that names a window gone or another one
    // was left by a window manager that has ended.
    std::vector<long> check = CardinalProperty(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1) return;
    std::vector<long> self = CardinalProperty(static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (self != check) return;
    supported = CardinalProperty(root, "_NET_SUPPORTED", XA_ATOM, 4096);
  }
  managerReportsFrames_ = Contains(supported, "_NET_FRAME_EXTENTS");
  if (managerReportsFrames_ && Contains(supported, "_NET_REQUEST_FRAME_EXTENTS")) {
    if (std::optional<std::array<long, 4>> frame = AskFrameExtents(root)) {
      announcedFrame_ = Frame{static_cast<int>((*frame)[0]), static_cast<int>((*frame)[1]), static_cast<int>((*frame)[2]),
                              static_cast<int>((*frame)[3])};
    }
  }
}

WindowRect MainWindow::ToTwips(const Outer& outer) const {
  auto x = static_cast<float>(twipsPerPixelX_);
  auto y = static_cast<float>(twipsPerPixelY_);
  return {static_cast<float>(outer.x) * x, static_cast<float>(outer.y) * y, static_cast<float>(outer.w) * x,
          static_cast<float>(outer.h) * y};
}

void MainWindow::Apply(const Outer& outer, const Frame& frame) {
  assumedFrame_ = frame;
  // X has no empty windows: the client area keeps at least one pixel.
  int w = std::max(1, outer.w - frame.left - frame.right);
  int h = std::max(1, outer.h - frame.top - frame.bottom);
  // The toolkit asks for static gravity: the position is the client area's, inside the frame.
  applying_ = true;
  window_->Place(outer.x + frame.left, outer.y + frame.top, w, h);
  applying_ = false;
}

void MainWindow::Move(float left, float top, float width, float height) {
  if (!created_ || gone_) return;
  if (headless_) {
    WindowRect before = headlessRect_;
    headlessRect_ = {left, top, width, height};
    if (before.width != width || before.height != height) OnResized();
    return;
  }
  // Before the first showing the window manager has not framed the window: only it can say what
  // the frame will be.
  if (!window_->shown()) LearnWindowManager();
  const Outer outer{ToPixelsX(left), ToPixelsY(top), ToPixelsX(width), ToPixelsY(height)};
  asked_ = outer;
  settleTries_ = 0;
  Apply(outer, CurrentFrame());
  NoteNormal();
}

void MainWindow::Settle() {
  if (!asked_ || !window_ || !window_->shown() || applying_) return;
  std::optional<Frame> reported = ReportedFrame();
  if (!reported && managerReportsFrames_ && window_->visible()) return;  // not framed yet: wait for it
  const Frame frame = reported.value_or(Frame{});
  const Outer now{window_->x() - frame.left, window_->y() - frame.top, window_->w() + frame.left + frame.right,
                  window_->h() + frame.top + frame.bottom};
  if ((frame != assumedFrame_ || now != *asked_) && settleTries_ < 2) {
    ++settleTries_;
    Apply(*asked_, frame);
    return;
  }
  asked_.reset();
}

WindowRect MainWindow::Rect() {
  if (headless_ || !window_) return headlessRect_;
  if (asked_) return ToTwips(*asked_);  // still being placed where the program asked
  Frame frame = CurrentFrame();
  return ToTwips({window_->x() - frame.left, window_->y() - frame.top, window_->w() + frame.left + frame.right,
                  window_->h() + frame.top + frame.bottom});
}

void MainWindow::NoteNormal() {
  if (headless_ || !window_ || gone_) return;
  if (State() == WindowState::kNormal) normal_ = Rect();
}

WindowRect MainWindow::NormalRect() {
  if (headless_ || !window_) return Rect();
  if (State() == WindowState::kNormal) return Rect();
  return normal_.value_or(Rect());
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

ScreenLayout MainWindow::Screens() {
  ScreenLayout layout;
  if (headless_) return layout;
  struct Box {
    int x, y, w, h;
  };
  std::vector<Box> monitors;
  size_t primary = 0;
  const Window root = RootWindow(fl_display, fl_screen);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (XRRQueryExtension(fl_display, &eventBase, &errorBase) && XRRQueryVersion(fl_display, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int count = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(fl_display, root, True, &count)) {
      for (int i = 0; i < count; ++i) {
        if (list[i].primary) primary = monitors.size();
        monitors.push_back({list[i].x, list[i].y, list[i].width, list[i].height});
      }
      XRRFreeMonitors(list);
    }
  }
  for (int i = 0; monitors.empty() && i < Fl::screen_count(); ++i) {
    Box box{};
    Fl::screen_xywh(box.x, box.y, box.w, box.h, i);
    monitors.push_back(box);
  }
  if (monitors.empty()) return layout;
  auto x = static_cast<float>(twipsPerPixelX_);
  auto y = static_cast<float>(twipsPerPixelY_);
  auto twips = [&](const Box& box) {
    return WindowRect{static_cast<float>(box.x) * x, static_cast<float>(box.y) * y, static_cast<float>(box.w) * x,
                      static_cast<float>(box.h) * y};
  };
  for (const Box& box : monitors) layout.screens.push_back(twips(box));

  // _NET_WORKAREA spans every monitor of a desktop: its part on the primary one is the work area.
  const Box& p = monitors[primary];
  Box work = p;
  std::vector<long> desktop = CardinalProperty(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  const size_t index = desktop.size() == 1 && desktop[0] >= 0 && desktop[0] < 1024 ? static_cast<size_t>(desktop[0]) : 0;
  std::vector<long> areas = CardinalProperty(root, "_NET_WORKAREA", XA_CARDINAL, 4096);
  if (areas.size() >= 4 * (index + 1)) {
    const long* area = &areas[4 * index];
    const long left = std::max<long>(area[0], p.x), top = std::max<long>(area[1], p.y);
    const long right = std::min<long>(area[0] + area[2], p.x + p.w);
    const long bottom = std::min<long>(area[1] + area[3], p.y + p.h);
    if (right > left && bottom > top) {
      work = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top)};
    }
  }
  layout.primaryWorkArea = twips(work);
  return layout;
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
  RunModal(box, nullptr, pump);
}

bool MainWindow::AskText(const Text& title, const Text& prompt, Text& answer, const std::function<void()>& pump) {
  if (headless_) return false;
  constexpr int kMargin = 16, kButtonWidth = 90, kButtonHeight = 28, kInputHeight = 28, kWidth = 380;
  std::string caption = Utf8FromText(title);
  std::string question = Utf8FromText(prompt);
  std::string initial = Utf8FromText(answer);
  const int h = kMargin + kMessageTextSize + 8 + kInputHeight + kMargin + kButtonHeight + kMargin;

  Fl_Window box(kWidth, h);
  box.copy_label(caption.c_str());
  TextDialog dialog{&box, false};
  auto* label = new Fl_Box(kMargin, kMargin, kWidth - 2 * kMargin, kMessageTextSize + 4);
  label->label(question.c_str());
  label->labelsize(kMessageTextSize);
  label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  auto* input = new Fl_Input(kMargin, kMargin + kMessageTextSize + 8, kWidth - 2 * kMargin, kInputHeight);
  input->textsize(kMessageTextSize);
  input->maximum_size(254);  // no more than a value of Settings.ini holds
  input->value(initial.c_str());
  const int buttonsY = h - kMargin - kButtonHeight;
  auto* ok = new Fl_Return_Button(kWidth - 2 * (kMargin + kButtonWidth) + kMargin, buttonsY, kButtonWidth,
                                  kButtonHeight, "OK");
  ok->callback(AcceptText, &dialog);
  auto* cancel = new Fl_Button(kWidth - kMargin - kButtonWidth, buttonsY, kButtonWidth, kButtonHeight, "Cancel");
  cancel->callback(CancelText, &dialog);
  box.callback(CancelText, &dialog);  // the close button and Escape
  box.end();
  RunModal(box, input, pump);
  if (dialog.accepted) answer = TextFromUtf8(input->value());
  return dialog.accepted;
}

void MainWindow::AddMenuItems(const std::vector<MenuItem>& items) {
  if (headless_) return;
  for (const MenuItem& item : items) {
    if (item.id == 0 || (item.id & ~kMenuIdMask) != 0 || item.id >= kMenuIdLimit) continue;
    menuItems_.push_back(item);
  }
}

void MainWindow::ShowMenu(int x, int y) {
  if (menuItems_.empty() || gone_ || closing_) return;
  // The labels stay alive while the menu is open; "&" would underline the next letter.
  menuLabels_.clear();
  for (const MenuItem& item : menuItems_) {
    std::string label;
    for (char c : Utf8FromText(item.text)) {
      if (c == '&') label += '&';
      label += c;
    }
    menuLabels_.push_back(label);
  }
  std::vector<Fl_Menu_Item> menu(menuItems_.size() + 1);
  for (size_t i = 0; i < menuItems_.size(); ++i) {
    menu[i] = Fl_Menu_Item{};
    menu[i].text = menuLabels_[i].c_str();
    menu[i].labelsize_ = kMessageTextSize;
  }
  menu.back() = Fl_Menu_Item{};
  const Fl_Menu_Item* picked = menu[0].popup(x, y);
  if (picked != nullptr) menuPicks_.push_back(menuItems_[static_cast<size_t>(picked - menu.data())].id);
}

void MainWindow::DeliverMenuPicks() {
  while (!menuPicks_.empty()) {
    const uint32_t id = menuPicks_.front();
    menuPicks_.pop_front();
    if (gone_ || closing_ || !events_.command) continue;
    events_.command(id);
  }
}

void MainWindow::OnResized() {
  if (gone_ || closing_ || !events_.resize) return;
  lastState_ = State();
  events_.resize();
}

void MainWindow::OnMoved(bool sized) {
  if (gone_ || closing_) return;
  // Sized by someone else before the window manager told of the frame: the user or the window
  // manager has placed the window, and that placement stands.
  if (sized && !applying_ && asked_ && managerReportsFrames_ && !ReportedFrame()) asked_.reset();
  Settle();
  NoteNormal();
}

void MainWindow::OnMappingChanged() {
  if (gone_ || closing_) return;
  FollowState();
  Settle();
  NoteNormal();
  if (!shownOnce_) return;
  if (State() != lastState_) OnResized();
}

namespace {

// True when the display's queue already holds a later PropertyNotify of one of the properties of
// the window. A property read answers after every event the server sent before the answer, so
// its value is then that later change's, not the one of the event being handled.
bool LaterChangeQueued(Window window, std::initializer_list<Atom> atoms) {
  struct Look {
    Window window;
    std::initializer_list<Atom> atoms;
    bool found;
  } look{window, atoms, false};
  XEvent unused;
  XCheckIfEvent(
      fl_display, &unused,
      [](Display*, XEvent* e, XPointer arg) -> Bool {
        auto* look = reinterpret_cast<Look*>(arg);
        if (e->type == PropertyNotify && e->xproperty.window == look->window &&
            std::find(look->atoms.begin(), look->atoms.end(), e->xproperty.atom) != look->atoms.end()) {
          look->found = true;
        }
        return False;  // looked at, left in the queue
      },
      reinterpret_cast<XPointer>(&look));
  return look.found;
}

}  // namespace

void MainWindow::FollowEvent(const void* event) {
  const auto* x = static_cast<const XEvent*>(event);
  const Window xid = fl_xid(window_.get());
  const Window root = RootWindow(fl_display, fl_screen);
  if (x->type == ReparentNotify && x->xreparent.window == xid) {
    const XReparentEvent& e = x->xreparent;
    ordered_.frameWindow = e.parent == root ? 0 : e.parent;
    ordered_.frameOnRoot = false;
    ordered_.frameKnown = false;  // until an event of the frame or the window manager tells
    ordered_.x = e.x;
    ordered_.y = e.y;
    if (ordered_.frameWindow != 0) {
      // The frame's own moves come as its ConfigureNotify events.
      QuietErrors quiet;
      XSelectInput(fl_display, e.parent, StructureNotifyMask);
      Window frameRoot = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(fl_display, e.parent, &frameRoot, &parent, &children, &count) != 0) {
        if (children != nullptr) XFree(children);
        ordered_.frameOnRoot = parent == root;
      }
    }
  } else if (x->type == ConfigureNotify && x->xconfigure.window == xid) {
    const XConfigureEvent& e = x->xconfigure;
    ordered_.w = e.width;
    ordered_.h = e.height;
    const int ex = e.x + e.border_width, ey = e.y + e.border_width;
    if (!e.send_event || ordered_.frameWindow == 0) {
      // A real event is in the parent's coordinates: the frame's, or the root's.
      ordered_.x = ex;
      ordered_.y = ey;
    } else {
      // The window manager's synthetic event is in the root's: it places the frame too.
      ordered_.frameX = ex - ordered_.x;
      ordered_.frameY = ey - ordered_.y;
      ordered_.frameKnown = true;
    }
    ordered_.placed = true;
    NoteOrderedNormal();
  } else if (x->type == ConfigureNotify && ordered_.frameWindow != 0 && x->xconfigure.window == ordered_.frameWindow) {
    ordered_.frameX = x->xconfigure.x + x->xconfigure.border_width;
    ordered_.frameY = x->xconfigure.y + x->xconfigure.border_width;
    ordered_.frameKnown = true;
    NoteOrderedNormal();
  } else if (x->type == PropertyNotify && x->xproperty.window == xid) {
    const Atom atom = x->xproperty.atom;
    const Atom extents = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
    const Atom netState = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom wmState = XInternAtom(fl_display, "WM_STATE", False);
    // A value read while a later change of it is queued is that later change's.
    if (atom == extents) {
      std::optional<Frame> reported = ReportedFrame();
      if (reported && !LaterChangeQueued(xid, {extents})) ordered_.frame = reported;
      NoteOrderedNormal();
    } else if (atom == netState || atom == wmState) {
      FollowState();
    }
  }
}

void MainWindow::FollowState() {
  const WindowState state = State();
  const Window xid = fl_xid(window_.get());
  // With a later change of the state queued, the state at this point is not known: no rectangle
  // is taken for the normal one until that later event.
  if (LaterChangeQueued(xid, {XInternAtom(fl_display, "_NET_WM_STATE", False),
                              XInternAtom(fl_display, "WM_STATE", False)})) {
    ordered_.state.reset();
  } else {
    ordered_.state = state;
  }
}

void MainWindow::NoteOrderedNormal() {
  if (!ordered_.placed) return;
  int x = ordered_.x, y = ordered_.y;
  if (ordered_.frameWindow != 0) {
    if (!ordered_.frameOnRoot) {
      // A frame inside other windows of the window manager's: only the server can say where it is.
      Window child = 0;
      XTranslateCoordinates(fl_display, fl_xid(window_.get()), RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child);
    } else if (!ordered_.frameKnown) {
      return;
    } else {
      x += ordered_.frameX;
      y += ordered_.frameY;
    }
  }
  if (!ordered_.frame && managerReportsFrames_) return;  // not framed yet
  const Frame frame = ordered_.frame.value_or(CurrentFrame());
  const Outer outer{x - frame.left, y - frame.top, ordered_.w + frame.left + frame.right,
                    ordered_.h + frame.top + frame.bottom};
  // The program's own placement has come to be at this point of the stream: whatever the window
  // manager or the user does later is theirs, not a placement to make again.
  if (asked_ && frame == assumedFrame_ && outer == *asked_) asked_.reset();
  // While the program's own placement settles, Rect gives what it asked for.
  if (asked_ || ordered_.state != WindowState::kNormal) return;  // also when not known
  normal_ = ToTwips(outer);
}

void MainWindow::OnDisplayEvent(const void* event) {
  const auto* x = static_cast<const XEvent*>(event);
  if (gone_ || closing_ || !window_ || !window_->shown()) return;
  // Seen here in their order, before the toolkit asks the server how things are now.
  FollowEvent(event);
  if (x->type != PropertyNotify || x->xproperty.window != fl_xid(window_.get())) return;
  const Atom atom = x->xproperty.atom;
  if (atom == XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False)) {
    Settle();
    NoteNormal();
  } else if (atom == XInternAtom(fl_display, "_NET_WM_STATE", False) ||
             atom == XInternAtom(fl_display, "WM_STATE", False)) {
    NoteNormal();
  }
}

void MainWindow::OnCloseRequest() {
  if (gone_ || closing_) return;
  closing_ = true;
  if (events_.unload) events_.unload();
  gone_ = true;
  if (window_) window_->hide();
}

}  // namespace irdesk::linux_backend
