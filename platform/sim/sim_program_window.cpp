/*
 * Plays the main window, its log box, menu, tray icon and modal boxes as plain fields, and records
 * the program's calls on them. What the user does is not carried out at once: it is posted to the
 * world as input, and the handlers in mainWindowEvents run when that input is processed. A modal
 * box may process input before it returns, so handlers can run in the middle of the program's
 * MessageBox or AskText call. Closing is posted in the same way, and a closed window is not opened
 * again.
 */
#include "platform/sim/sim_program_window.h"

#include <utility>

#include "platform/common/utf8.h"
#include "platform/sim/sim_call_text.h"

namespace irdesk::sim {

using detail::Args;

namespace {
constexpr Handle kMainWindow = 0x10010;
}  // namespace

// Counters such as showCount, the log text and the answers still waiting in askTextAnswers are
// kept.
void SimProgramWindow::ClearRecords() {
  messageBoxes.clear();
  askedTexts.clear();
}

// ===== Main window ===============================================================================

Handle SimProgramWindow::CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips,
                                          MainWindowEvents events) {
  // A second call keeps the handle but replaces the events, the rectangle and the state.
  if (mainWindow_ == 0) mainWindow_ = kMainWindow;
  mainWindowEvents = std::move(events);
  // A client area of 6000 by 4000 twips gives an outer rectangle of 6120 by 4400.
  windowRect = {0, 0, static_cast<float>(clientWidthTwips) + kFrameWidthTwips,
                static_cast<float>(clientHeightTwips) + kFrameHeightTwips};
  windowState = WindowState::kNormal;
  normalRect = windowRect;
  if (!windowClosed_) world.AddWindow(mainWindow_);  // a window once closed stays gone
  world.Record("CreateMainWindow", Args(clientWidthTwips, clientHeightTwips), mainWindow_);
  return mainWindow_;
}

void SimProgramWindow::SetCaption(const Text& text) {
  caption = text;
  world.Record("SetCaption", Utf8FromText(text), 0);
}

void SimProgramWindow::ShowMainWindow() {
  ++showCount;
  windowVisible = true;
  world.Record("ShowMainWindow", "", 0);
  if (!everShown_) {
    // Set before the handler runs, so that a resize handler that shows the window again does not
    // start a second first-show event.
    everShown_ = true;
    if (mainWindowEvents.resize) mainWindowEvents.resize();
  }
}

void SimProgramWindow::MoveMainWindow(float left, float top, float width, float height) {
  // Compared before windowRect is overwritten. A move that keeps the size runs no resize event.
  bool resized = width != windowRect.width || height != windowRect.height;
  windowRect = {left, top, width, height};
  if (windowState == WindowState::kNormal) normalRect = windowRect;
  world.Record("MoveMainWindow", Args(left, top, width, height), 0);
  if (resized && mainWindowEvents.resize) mainWindowEvents.resize();
}

WindowRect SimProgramWindow::MainWindowRect() {
  world.Record("MainWindowRect", "", 0);
  return windowRect;
}

WindowRect SimProgramWindow::MainWindowNormalRect() {
  world.Record("MainWindowNormalRect", "", 0);
  return windowState == WindowState::kNormal ? windowRect : normalRect;
}

WindowState SimProgramWindow::MainWindowState() {
  world.Record("MainWindowState", "", static_cast<int64_t>(windowState));
  return windowState;
}

float SimProgramWindow::ScreenHeightTwips() {
  world.Record("ScreenHeightTwips", "", static_cast<int64_t>(screenHeightTwips));
  return screenHeightTwips;
}

ScreenLayout SimProgramWindow::Screens() {
  world.Record("Screens", "", static_cast<int64_t>(screenLayout.screens.size()));
  return screenLayout;
}

void SimProgramWindow::CloseMainWindow() {
  ++closeRequests;
  world.Record("CloseMainWindow", "", 0);
  // The window is still open when this returns; it goes when the posted input is processed. Unlike
  // UserClose, this does not ask the closing handler.
  CloseNow();
}

void SimProgramWindow::HideMainWindow() {
  windowVisible = false;
  world.Record("HideMainWindow", "", 0);
}

void SimProgramWindow::BringMainWindowToFront() {
  world.Record("BringMainWindowToFront", "", 0);
  // A maximised window stays maximised. The change of state runs no resize event of its own, and
  // ShowMainWindow adds its own record and raises showCount.
  if (windowState == WindowState::kMinimized) windowState = WindowState::kNormal;
  ShowMainWindow();
}

Text SimProgramWindow::ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) {
  world.Record("ShowTrayIcon", Utf8FromText(tip), trayRefusal.empty());
  trayTip = tip;
  trayItems = items;
  // The tip and the items are stored even when the icon is refused, so only trayShown tells
  // whether it is there.
  trayShown = trayRefusal.empty();
  return trayRefusal;
}

void SimProgramWindow::UserClicksTray() {
  world.PostInput([this] {
    // Checked when the input runs, not when it is posted: a window closed in between gets no
    // click.
    if (!windowClosed_ && trayShown && mainWindowEvents.trayClick) mainWindowEvents.trayClick();
  });
}

// ===== The user ==================================================================================

void SimProgramWindow::UserSetState(WindowState state) {
  world.PostInput([this, state] {
    // The rectangles stay as they are, and the resize event runs even if the state is the same as
    // before.
    windowState = state;
    if (mainWindowEvents.resize) mainWindowEvents.resize();
  });
}

void SimProgramWindow::UserMove(float left, float top, float width, float height) {
  world.PostInput([this, left, top, width, height] {
    bool resized = width != windowRect.width || height != windowRect.height;
    windowRect = {left, top, width, height};
    if (windowState == WindowState::kNormal) normalRect = windowRect;
    if (resized && mainWindowEvents.resize) mainWindowEvents.resize();
  });
}

void SimProgramWindow::UserClose() {
  world.PostInput([this] {
    // A closing handler that returns false keeps the window open. Without a handler nothing
    // objects.
    if (windowClosed_ || (mainWindowEvents.closing && !mainWindowEvents.closing())) return;
    // Runs while the window is still in the world and WindowClosed() is false, so the handler can
    // still use the window.
    if (mainWindowEvents.unload) mainWindowEvents.unload();
    windowClosed_ = true;
    windowVisible = false;
    world.RemoveWindow(mainWindow_);
  });
}

void SimProgramWindow::CloseNow() {
  world.PostInput([this] {
    // A close that was still waiting when the window went does nothing, so unload does not run for
    // it.
    if (windowClosed_) return;
    if (mainWindowEvents.unload) mainWindowEvents.unload();
    windowClosed_ = true;
    windowVisible = false;
    world.RemoveWindow(mainWindow_);
  });
}

void SimProgramWindow::UserEndSession() {
  world.PostInput([this] {
    if (!windowClosed_ && mainWindowEvents.sessionEnding) mainWindowEvents.sessionEnding();
  });
}

void SimProgramWindow::RequestStop(const Text& cause) {
  world.PostInput([this, cause] {
    if (windowClosed_) return;
    if (mainWindowEvents.stopRequested) {
      mainWindowEvents.stopRequested(cause);
    } else {
      // Posts a further input, so the window closes in a later step than this one. It also counts
      // in closeRequests.
      CloseMainWindow();
    }
  });
}

void SimProgramWindow::UserPicksMenuItem(uint32_t id) {
  world.PostInput([this, id] {
    if (!windowClosed_ && mainWindowEvents.command) mainWindowEvents.command(id);
  });
}

// ===== The log box ===============================================================================

void SimProgramWindow::MoveLogBox(float left, float top, float width, float height) {
  logBoxRect = {left, top, width, height};
  ++logBoxMoves;
  world.Record("MoveLogBox", Args(left, top, width, height), 0);
}

Text SimProgramWindow::LogText() {
  world.Record("LogText", "", static_cast<int64_t>(logText.size()));
  return logText;
}

void SimProgramWindow::SetLogText(const Text& text) {
  logText = text;
  world.Record("SetLogText", Utf8FromText(text), 0);
}

void SimProgramWindow::AppendToLog(const Text& text) {
  logText += text;
  world.Record("AppendToLog", Utf8FromText(text), 0);
}

// ===== Modal boxes and the menu ==================================================================

void SimProgramWindow::MessageBox(const Text& text, const Text& title, BoxKind kind) {
  Box box{text, title, kind};
  messageBoxes.push_back(box);
  // Recorded before the box pumps, so calls made while it is open follow it in the record.
  world.Record("MessageBox", Utf8FromText(text) + ", " + Utf8FromText(title), 1);
  // Gets the local copy, since a handler may open another box and so move the elements of
  // messageBoxes.
  if (onMessageBox) onMessageBox(box);
  if (messageBoxPumps) world.ProcessMessages();
}

void SimProgramWindow::AddWindowMenuItems(const std::vector<MenuItem>& items) {
  std::string texts;
  for (const MenuItem& item : items) {
    texts += (texts.empty() ? "" : ", ") + Utf8FromText(item.text);
    // As Windows asks of system-menu commands.
    if ((item.id & ~kMenuIdMask) == 0 && item.id != 0 && item.id < kMenuIdLimit) menuItems.push_back(item);
  }
  world.Record("AddWindowMenuItems", texts, static_cast<int64_t>(items.size()));
}

bool SimProgramWindow::AskText(const Text& title, const Text& prompt, Text& answer) {
  Box box{prompt, title};
  askedTexts.push_back(box);
  if (onAskText) onAskText(box);
  if (messageBoxPumps) world.ProcessMessages();
  std::optional<Text> given;
  // Taken only after the pump, so onAskText can still add the answer to this very question. An
  // AskText made during the pump takes its answer first.
  if (!askTextAnswers.empty()) {
    given = askTextAnswers.front();
    askTextAnswers.pop_front();
  }
  // On Cancel the caller's text is left unchanged. An empty text in the queue is still an OK.
  if (given) answer = *given;
  // Recorded last, so calls made while the dialog is open come before it, other than with
  // MessageBox.
  world.Record("AskText", Utf8FromText(title) + ", " + Utf8FromText(prompt), given.has_value());
  return given.has_value();
}

}  // namespace irdesk::sim
