#include "platform/linux/main_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/x.H>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/common/utf8.h"
#include "platform/linux/log_window.h"
#include "platform/linux/modal_boxes.h"
#include "platform/linux/screen_layout.h"

// FLTK draws text through Xft and fontconfig, whose caches are never freed before the process
// ends. The sanitizer build's leak checker calls this (when it is there) and is told about them,
// and only about them; in other builds nothing calls it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace irdesk::linux_backend {
namespace {

constexpr int kHeadlessScreenHeight = 768;
constexpr double kTwipsPerInch = 1440;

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

int SeeDisplayEvent(void* event, void* owner) {
  static_cast<MainWindow*>(owner)->OnDisplayEvent(event);
  return 0;  // the toolkit handles it as ever
}

}  // namespace

MainWindow::MainWindow(bool headless) : headless_(headless) {
  if (!headless_) DisplayDpi(scale_.perPixelX, scale_.perPixelY);
  scale_.perPixelX = headless_ ? 15 : kTwipsPerInch / scale_.perPixelX;
  scale_.perPixelY = headless_ ? 15 : kTwipsPerInch / scale_.perPixelY;
}

MainWindow::~MainWindow() {
  if (handlerInstalled_) Fl::remove_system_handler(&SeeDisplayEvent);
  if (checkAdded_) Fl::remove_check(&PutPendingLogIntoBox, this);
  window_.reset();  // the log box leaves the buffer before the buffer goes
  buffer_.reset();
  std::string rest = stdoutBreaks_.Finish();
  if (!rest.empty()) {
    std::fwrite(rest.data(), 1, rest.size(), stdout);
    std::fflush(stdout);
  }
}

void MainWindow::Create(int32_t clientWidthTwips, int32_t clientHeightTwips, MainWindowEvents events) {
  if (created_) return;
  created_ = true;
  events_ = std::move(events);
  int w = std::max(1, scale_.ToPixelsX(static_cast<float>(clientWidthTwips)));
  int h = std::max(1, scale_.ToPixelsY(static_cast<float>(clientHeightTwips)));
  if (headless_) {
    headlessRect_ = {0, 0, static_cast<float>(w * scale_.perPixelX), static_cast<float>(h * scale_.perPixelY)};
    return;
  }
  buffer_ = std::make_unique<Fl_Text_Buffer>();
  window_ = std::make_unique<LogWindow>(w, h, this, buffer_.get());
  placement_.Attach(window_.get(), scale_);
  Fl::add_system_handler(&SeeDisplayEvent, this);
  handlerInstalled_ = true;
  Fl::add_check(&PutPendingLogIntoBox, this);  // before every paint and every event of the toolkit's
  checkAdded_ = true;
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

Handle MainWindow::ShowAgain(bool evenUnshown) {
  if (headless_ || !created_ || gone_ || closing_ || !window_) return 0;
  if (!shownOnce_) {
    if (!evenUnshown) return 0;
    Show();
  } else if (hidden_) {
    hidden_ = false;
    // A new X window: placed where the hidden one was before it is mapped.
    placement_.Place(hiddenRect_.left, hiddenRect_.top, hiddenRect_.width, hiddenRect_.height);
  }
  window_->show();  // maps an iconified or hidden window again, and raises it
  if (fl_display != nullptr) XFlush(fl_display);
  return static_cast<Handle>(fl_xid(window_.get()));
}

void MainWindow::Hide() {
  if (!Shown() || !window_) return;
  hiddenRect_ = NormalRect();
  hidden_ = true;
  window_->hide();
  if (fl_display != nullptr) XFlush(fl_display);
}

void MainWindow::Move(float left, float top, float width, float height) {
  if (!created_ || gone_) return;
  if (headless_) {
    WindowRect before = headlessRect_;
    headlessRect_ = {left, top, width, height};
    if (before.width != width || before.height != height) OnResized();
    return;
  }
  placement_.Place(left, top, width, height);
  NoteNormal();
}

WindowRect MainWindow::Rect() {
  if (headless_ || !window_) return headlessRect_;
  if (hidden_) return hiddenRect_;
  return placement_.Rect();
}

void MainWindow::NoteNormal() {
  if (headless_ || !window_ || gone_ || hidden_) return;
  placement_.NoteNormal();
}

WindowRect MainWindow::NormalRect() {
  if (headless_ || !window_ || hidden_) return Rect();
  return placement_.NormalRect();
}

WindowState MainWindow::State() { return hidden_ ? WindowState::kNormal : placement_.State(); }

ScreenLayout MainWindow::Screens() {
  if (headless_) return {};
  return DisplayScreens(scale_);
}

float MainWindow::ScreenHeightTwips() {
  int height = kHeadlessScreenHeight;
  if (!headless_) {
    int x = 0, y = 0, w = 0;
    Fl::screen_xywh(x, y, w, height, 0);
  }
  return static_cast<float>(height * scale_.perPixelY);
}

void MainWindow::MoveLogBox(float left, float top, float width, float height) {
  if (!window_) return;
  window_->log->resize(scale_.ToPixelsX(left), scale_.ToPixelsY(top), std::max(0, scale_.ToPixelsX(width)),
                       std::max(0, scale_.ToPixelsY(height)));
  window_->redraw();
}

void MainWindow::SetLogText(const Text& text) {
  log_ = text;
  pendingLog_.clear();  // replaced with the rest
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
  // The box takes the line when the toolkit next runs, before it paints or handles input: laying
  // the line out in the box costs tens of microseconds, which whatever the message goes on to do
  // (a key to post) would otherwise wait for. Lines written meanwhile go in together, in order.
  pendingLog_ += WithoutCr(Utf8FromText(text));
  window_->log->redraw();  // a shown window's damage makes the event loop run the toolkit
}

void MainWindow::PutPendingLogIntoBox(void* self) {
  auto& window = *static_cast<MainWindow*>(self);
  if (!window.buffer_ || !window.window_) return;
  window.window_->AttachText();  // the toolkit's first run: start-up is over
  if (window.pendingLog_.empty()) return;
  const std::string text = std::move(window.pendingLog_);
  window.pendingLog_.clear();
  window.buffer_->append(text.c_str());
  // As the text box does with its caret: the end of the text comes into view.
  window.window_->log->insert_position(window.buffer_->length());
  window.window_->log->show_insert_position();
}

void MainWindow::MessageBox(const Text& text, const Text& title, BoxKind kind, const std::function<bool()>& pump) {
  if (headless_) {
    std::string caption = Utf8FromText(title);
    std::string body = LineBreakFolder().Fold(Utf8FromText(text));
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), body.c_str());
    std::fflush(stderr);
    return;
  }
  ShowMessageBox(text, title, kind, pump);
}

bool MainWindow::AskText(const Text& title, const Text& prompt, Text& answer, const std::function<bool()>& pump) {
  if (headless_) return false;
  return AskTextInDialog(title, prompt, answer, pump);
}

void MainWindow::AddMenuItems(const std::vector<MenuItem>& items) {
  if (headless_) return;
  for (const MenuItem& item : items) {
    if (item.id == 0 || (item.id & ~kMenuIdMask) != 0 || item.id >= kMenuIdLimit) continue;
    menuItems_.push_back(item);
  }
}

void MainWindow::ShowMenu(int x, int y) {
  if (!buffer_ || gone_ || closing_) return;
  PutPendingLogIntoBox(this);  // Copy, Select all and Clear act on every line the log has
  // The log's own items first, then the program's. The labels stay alive while the menu is open.
  // FLTK reads "&" as Windows does: the next letter is the item's access key, "&&" an "&".
  static constexpr const char* kLogItems[] = {"&Copy", "Select &all", "C&lear"};
  constexpr size_t kLogItemCount = std::size(kLogItems);
  menuLabels_.clear();
  for (const MenuItem& item : menuItems_) menuLabels_.push_back(Utf8FromText(item.text));
  std::vector<Fl_Menu_Item> menu(kLogItemCount + menuItems_.size() + 1);
  for (size_t i = 0; i + 1 < menu.size(); ++i) {
    menu[i] = Fl_Menu_Item{};
    menu[i].text = i < kLogItemCount ? kLogItems[i] : menuLabels_[i - kLogItemCount].c_str();
    menu[i].labelsize_ = kMessageTextSize;
  }
  if (!menuItems_.empty()) menu[kLogItemCount - 1].flags = FL_MENU_DIVIDER;
  menu.back() = Fl_Menu_Item{};
  const Fl_Menu_Item* picked = menu[0].popup(x, y);
  if (picked == nullptr) return;
  const auto index = static_cast<size_t>(picked - menu.data());
  if (index >= kLogItemCount) {
    menuPicks_.push_back(menuItems_[index - kLogItemCount].id);
  } else if (index == 0) {
    // To the clipboard (Ctrl+V elsewhere), not only the primary selection a drag makes.
    char* selected = buffer_->selection_text();
    if (selected[0] != '\0') Fl::copy(selected, static_cast<int>(std::strlen(selected)), 1);
    std::free(selected);
  } else if (index == 1) {
    buffer_->select(0, buffer_->length());
  } else {
    buffer_->text("");  // the view's messages, not any file
  }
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
  if (gone_ || closing_ || hidden_) return;
  placement_.OnMoved(sized);
  NoteNormal();
}

void MainWindow::OnMappingChanged() {
  if (gone_ || closing_ || hidden_) return;
  placement_.FollowState();
  placement_.Settle();
  NoteNormal();
  if (!shownOnce_) return;
  if (State() != lastState_) OnResized();
}

void MainWindow::OnDisplayEvent(const void* event) {
  if (gone_ || closing_ || hidden_ || !window_ || !window_->shown()) return;
  // Seen here in their order, before the toolkit asks the server how things are now.
  switch (placement_.FollowEvent(event)) {
    case WindowPlacement::Change::kFrame:
      placement_.Settle();
      NoteNormal();
      break;
    case WindowPlacement::Change::kState: NoteNormal(); break;
    case WindowPlacement::Change::kNone: break;
  }
}

void MainWindow::OnUserClose() {
  if (gone_ || closing_) return;
  if (events_.closing && !events_.closing()) return;  // kept (and hidden) by the program
  OnCloseRequest();
}

void MainWindow::OnCloseRequest() {
  if (gone_ || closing_) return;
  closing_ = true;
  if (events_.unload) events_.unload();
  gone_ = true;
  if (window_) window_->hide();
}

}  // namespace irdesk::linux_backend
