#include "platform/linux/linux_program_window.h"

#include <FL/x.H>

#include <string>
#include <utility>

#include "platform/common/cp1252.h"

namespace irdesk::linux_backend {
namespace {

// The main window's handle: another range than the handle table's, never reused.
constexpr Handle kFirstWindowHandle = 0x10010;

}  // namespace

LinuxProgramWindow::LinuxProgramWindow(EventLoop& loop)
    : loop_(loop), display_(loop), window_(display_.Headless()), stops_(loop), resumes_(loop) {
  // What the message processing delivers of the window: menu picks, a stop, a requested close.
  loop_.AddPendingCheck(kQsPostMessage,
                        [this] { return window_.MenuPicksPending() || tray_.Pending() || closeRequested_; });
  loop_.AddPumpStep(PumpStep::kArrivals, [this] { DeliverResumes(); });
  loop_.AddPumpStep(PumpStep::kMenuPicks, [this] { window_.DeliverMenuPicks(); });
  loop_.AddPumpStep(PumpStep::kMenuPicks, [this] { DeliverTrayInput(); });
  loop_.AddDueTime(kQsPostMessage, [this] { return tray_.NextDue(); });
  loop_.AddPumpStep(PumpStep::kCloseRequest, [this] { DeliverStop(); });
  loop_.AddPumpStep(PumpStep::kCloseRequest, [this] { DeliverCloseRequest(); });
}

Handle LinuxProgramWindow::CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips,
                                            MainWindowEvents events) {
  if (window_.Created()) return 0;  // the program has one window
  window_.Create(clientWidthTwips, clientHeightTwips, std::move(events));
  mainHandle_ = kFirstWindowHandle;
  return mainHandle_;
}

void LinuxProgramWindow::SetCaption(const Text& caption) { window_.SetCaption(caption); }
void LinuxProgramWindow::ShowMainWindow() { window_.Show(); }
void LinuxProgramWindow::MoveMainWindow(float left, float top, float width, float height) {
  window_.Move(left, top, width, height);
}
WindowRect LinuxProgramWindow::MainWindowRect() { return window_.Rect(); }
WindowRect LinuxProgramWindow::MainWindowNormalRect() { return window_.NormalRect(); }
WindowState LinuxProgramWindow::MainWindowState() { return window_.State(); }
float LinuxProgramWindow::ScreenHeightTwips() { return window_.ScreenHeightTwips(); }
ScreenLayout LinuxProgramWindow::Screens() { return window_.Screens(); }
void LinuxProgramWindow::MoveLogBox(float left, float top, float width, float height) {
  window_.MoveLogBox(left, top, width, height);
}
Text LinuxProgramWindow::LogText() { return window_.LogText(); }
void LinuxProgramWindow::SetLogText(const Text& text) { window_.SetLogText(text); }
void LinuxProgramWindow::AppendToLog(const Text& text) { window_.AppendToLog(text); }

void LinuxProgramWindow::MessageBox(const Text& text, const Text& title, BoxKind kind) {
  ++modalBoxes_;
  window_.MessageBox(text, title, kind, [this] { return PumpOnce(); });
  --modalBoxes_;
}

void LinuxProgramWindow::AddWindowMenuItems(const std::vector<MenuItem>& items) { window_.AddMenuItems(items); }

bool LinuxProgramWindow::AskText(const Text& title, const Text& prompt, Text& answer) {
  ++modalBoxes_;
  const bool answered = window_.AskText(title, prompt, answer, [this] { return PumpOnce(); });
  --modalBoxes_;
  return answered;
}

void LinuxProgramWindow::BringMainWindowToFront() {
  const Handle shown = window_.ShowAgain(tray_.Wanted());
  // Raised and activated, as the window manager lets a program ask for its own window.
  if (shown != 0 && activate_) activate_(shown);
}

Text LinuxProgramWindow::ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) {
  if (display_.Headless()) return u"no display";
  if (!window_.Created() || window_.Gone()) return u"the window is gone";
  return tray_.Show(tip, items);
}

void LinuxProgramWindow::DeliverTrayInput() {
  if (window_.Gone()) {
    tray_.Remove();  // the icon goes with the window
    return;
  }
  const MainWindowEvents& events = window_.Events();
  // The clock is read only while a tooltip waits.
  tray_.Deliver(
      tray_.NextDue() != UINT64_MAX ? NowMs() : 0,
      [&] {
        if (events.trayClick) events.trayClick();
      },
      [&](uint32_t id) {
        if (events.command) events.command(id);
      });
}

void LinuxProgramWindow::CloseMainWindow() {
  if (window_.Created() && !window_.Gone()) closeRequested_ = true;
}

std::string LinuxProgramWindow::DisplayName() const {
  if (display_.Headless() || fl_display == nullptr) return {};
  return DisplayString(fl_display);
}

bool LinuxProgramWindow::IsMainWindow(Handle window) const {
  return window != 0 && window == mainHandle_ && !window_.Gone();
}

bool LinuxProgramWindow::PumpOnce() {
  if (stops_.Pending() != nullptr) return false;
  loop_.Wait(kInfinite, kReadWaitWakeMask, [] { return false; });  // no handles: input ends it
  loop_.Pump();
  return stops_.Pending() == nullptr;
}

void LinuxProgramWindow::DeliverStop() {
  const char* cause = stops_.Pending();
  // Before the window is made, the stop waits for it (only a box shown before it can see one).
  if (cause == nullptr || modalBoxes_ > 0 || !window_.Created()) return;
  stops_.Take();
  if (window_.Gone()) return;
  if (window_.Events().stopRequested) {
    window_.Events().stopRequested(Cp1252ToText(cause));
  } else {
    closeRequested_ = true;
  }
}

void LinuxProgramWindow::DeliverResumes() {
  // A resume before the window or after it is told to nobody, as on Windows; each one is taken,
  // also then, so that it does not keep the waits awake.
  while (resumes_.Pending() > 0) {
    resumes_.Take();
    if (window_.Created() && !window_.Gone() && window_.Events().resumed) window_.Events().resumed();
  }
}

void LinuxProgramWindow::DeliverCloseRequest() {
  if (!closeRequested_) return;
  closeRequested_ = false;
  window_.Close();
  tray_.Remove();
}

}  // namespace irdesk::linux_backend
