#include "platform/win32/program_window.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/win32/screen_geometry.h"
#include "platform/win32/text_dialog.h"

namespace irdesk::win32 {
namespace {

// The log box's design placement, in twips.
constexpr float kLogBoxWidth = 4095;
constexpr float kLogBoxHeight = 6375;
// The notification-area icon's callback message and its id (the program has one icon).
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayIconId = 1;
// Posted to the main window: the log's lines appended since are put into the log box.
constexpr UINT kLogAppendMessage = WM_APP + 2;
// Not named by older headers.
constexpr UINT kDpiChangedMessage = 0x02E0;  // WM_DPICHANGED
// The log box's context menu.
enum LogBoxCommand : UINT { kLogCopy = 1, kLogSelectAll, kLogClear };

// The EDIT class's own procedure, which the log box's hands everything else on to.
WNDPROC editProcedure = nullptr;

LRESULT CALLBACK LogBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* owner = reinterpret_cast<Win32ProgramWindow*>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (message == WM_CONTEXTMENU && owner != nullptr) {
    owner->LogBoxMenu(box, lParam);
    return 0;
  }
  return CallWindowProcW(editProcedure, box, message, wParam, lParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // The hook hands a thread timer's WM_TIMER on with window 0: nothing to do with it.
  if (window == nullptr) return 0;
  auto* owner = reinterpret_cast<Win32ProgramWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (owner != nullptr) return owner->HandleMainWindowMessage(window, message, wParam, lParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  // irdesk.exe's own icon (resource 1, packaging/windows/irdesk.rc.in); a program without it, such
  // as a test, gets the system's.
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainWindowClass;
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

BOOL CALLBACK CollectMonitor(HMONITOR, HDC, LPRECT rect, LPARAM context) {
  reinterpret_cast<std::vector<RECT>*>(context)->push_back(*rect);
  return TRUE;
}

}  // namespace

Win32ProgramWindow::~Win32ProgramWindow() { DestroyMainWindow(); }

void Win32ProgramWindow::DestroyMainWindow() {
  if (window_ == nullptr) return;
  HWND window = window_;
  RemoveTrayIcon();
  ::SetWindowLongA(window, GWLP_USERDATA, 0);  // no events into an object that is going
  window_ = nullptr;
  logBox_ = nullptr;
  DestroyWindow(window);
  if (logFont_ != nullptr) DeleteObject(logFont_);
  logFont_ = nullptr;
}

Handle Win32ProgramWindow::CreateMainWindow(int32_t clientWidthTwips, int32_t clientHeightTwips,
                                            MainWindowEvents events) {
  if (window_ != nullptr) return FromWin(window_);  // the program has one main window
  // Without this, Windows scales the window as a bitmap and reports 96 dpi whatever the screen has.
  DeclareDpiAwareness();
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!RegisterWindowClass(instance)) return 0;

  // The window opens on the primary monitor; its own DPI is known once it exists.
  dpi_ = ScreenDpiY();
  placed_ = {};
  const auto frameAt = [&](int dpi) {
    return FrameForClient(TwipsToPixels(static_cast<float>(clientWidthTwips), dpi),
                          TwipsToPixels(static_cast<float>(clientHeightTwips), dpi), WS_OVERLAPPEDWINDOW, dpi);
  };
  RECT frame = frameAt(dpi_);

  events_ = std::move(events);
  eventsEnabled_ = false;  // the system hears of sizes only once the window is its own
  shown_ = false;
  HWND window = CreateWindowExA(0, kMainWindowClass, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (window == nullptr) return 0;
  window_ = window;
  if (const int dpi = WindowDpi(window); dpi != dpi_) {
    dpi_ = dpi;
    frame = frameAt(dpi_);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The design size is taller than a screen of 1024 pixels at 144 DPI: onto the work area, as a
  // stored placement is.
  RECT opened = {};
  if (GetWindowRect(window, &opened)) {
    const RECT fitted = FitIntoWorkArea(opened);
    if (!EqualRect(&opened, &fitted)) {
      SetWindowPos(window, nullptr, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // A Unicode control, so that the log keeps every character of the system's text. Read-only: the
  // user selects and copies, but what is typed or pasted does not land among the messages.
  logBox_ = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY,
      0, 0, TwipsToPixels(kLogBoxWidth, dpi_), TwipsToPixels(kLogBoxHeight, dpi_), window, nullptr, instance, nullptr);
  if (logBox_ != nullptr) {
    SendMessageW(logBox_, EM_SETLIMITTEXT, 0, 0);  // no 32K limit on the log
    SetLogFont();
    // Its own context menu in place of the EDIT class's (whose Cut, Paste and Delete a read-only
    // box cannot do, and which has no Clear).
    SetWindowLongPtrW(logBox_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(logBox_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogBoxProc)));
    if (editProcedure == nullptr) editProcedure = previous;
  }
  eventsEnabled_ = true;
  return FromWin(window);
}

LRESULT Win32ProgramWindow::HandleMainWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == showMessage_ && showMessage_ != 0) {
    // A second start of irdesk asks for this window: restored when minimised, at the front.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window);
    return 1;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // Explorer restarted: its notification area is new and empty.
    trayAdded_ = false;
    if (trayWanted_) AddTrayIcon();
    return 0;
  }
  if (message == kTrayMessage) {
    // Without NOTIFYICON_VERSION the mouse message is lParam itself.
    const UINT mouse = static_cast<UINT>(LOWORD(lParam));
    if (mouse == WM_LBUTTONUP) {
      if (eventsEnabled_ && events_.trayClick) events_.trayClick();
    } else if (mouse == WM_RBUTTONUP || mouse == WM_CONTEXTMENU) {
      TrayMenu();
    }
    return 0;
  }
  if (message == kLogAppendMessage) {
    PutPendingLogIntoBox();
    return 0;
  }
  if (arrivals_.IsNotice(message)) {
    // Reached only through a message loop other than ProcessMessages (a modal box's, say).
    arrivals_.Deliver(window, wParam);
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      sizedWhileShowing_ = true;
      if (eventsEnabled_ && events_.resize) events_.resize();
      return 0;
    case WM_SYSCOMMAND: {
      // The commands the program added to the system menu; the system's own go on as usual.
      const UINT command = static_cast<UINT>(wParam & kMenuIdMask);
      if (std::find(menuIds_.begin(), menuIds_.end(), command) != menuIds_.end()) {
        if (eventsEnabled_ && events_.command) events_.command(command);
        return 0;
      }
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_POWERBROADCAST:
      // The automatic resume comes for every resume, with or without a user at the machine; the
      // one after a user's input (PBT_APMRESUMESUSPEND) would be a second notice of the same.
      if (wParam == PBT_APMRESUMEAUTOMATIC && eventsEnabled_ && events_.resumed) events_.resumed();
      return TRUE;
    case WM_CTLCOLORSTATIC:
      // A read-only box would be painted as a dialog's face; the log keeps a window's colours.
      if (reinterpret_cast<HWND>(lParam) == logBox_) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      return DefWindowProcA(window, message, wParam, lParam);
    case kDpiChangedMessage: {
      // Moved to a monitor of another DPI, or the user changed its scale: the font and the twips
      // at the new DPI, and the rectangle Windows suggests, which keeps the window's size in inches
      // and under the mouse of a drag.
      const int dpi = LOWORD(wParam);
      if (dpi > 0) dpi_ = dpi;
      SetLogFont();
      if (const auto* suggested = reinterpret_cast<const RECT*>(lParam)) {
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      // The log box's twips at the new DPI also when the window kept its size in pixels.
      if (eventsEnabled_ && events_.resize) events_.resize();
      return 0;
    }
    case WM_SETFOCUS:
      if (logBox_ != nullptr) SetFocus(logBox_);
      return 0;
    case WM_CLOSE:
      if (!exiting_ && eventsEnabled_ && events_.closing && !events_.closing()) return 0;
      if (eventsEnabled_ && events_.unload) events_.unload();
      DestroyWindow(window);
      return 0;
    // A session that ends (log off, shut down) ends the program without a WM_CLOSE. What the
    // program keeps at a close is kept at the question already (the answer is always yes), and
    // again at the end itself, after which Windows may end the process at any moment.
    case WM_QUERYENDSESSION:
      if (eventsEnabled_ && events_.sessionEnding) events_.sessionEnding();
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != FALSE && eventsEnabled_ && events_.sessionEnding) events_.sessionEnding();
      return 0;
    case WM_DESTROY:
      if (window == window_) {
        RemoveTrayIcon();
        window_ = nullptr;
        logBox_ = nullptr;
        pendingLog_.clear();
        if (logFont_ != nullptr) DeleteObject(logFont_);  // the box has gone with its window
        logFont_ = nullptr;
      }
      ::SetWindowLongA(window, GWLP_USERDATA, 0);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void Win32ProgramWindow::SetCaption(const Text& caption) {
  if (window_ != nullptr) SetWindowTextW(window_, Wide(caption));
}

void Win32ProgramWindow::ShowMainWindow() {
  if (window_ == nullptr) return;
  bool first = !shown_;
  shown_ = true;
  sizedWhileShowing_ = false;
  ShowWindow(window_, SW_SHOW);
  // The window got its WM_SIZE while being created, when the system could not hear it yet: the
  // first showing tells it, once.
  if (first && !sizedWhileShowing_ && eventsEnabled_ && events_.resize) events_.resize();
}

void Win32ProgramWindow::MoveMainWindow(float left, float top, float width, float height) {
  if (window_ == nullptr) return;
  const int x = TwipsToPixels(left, dpi_), y = TwipsToPixels(top, dpi_);
  const RECT asked = {x, y, x + TwipsToPixels(width, dpi_), y + TwipsToPixels(height, dpi_)};
  const RECT fitted = FitIntoWorkArea(asked);
  // Known before the move, whose WM_SIZE lays out the log box by it.
  placed_ = {EqualRect(&asked, &fitted) ? WindowRect{left, top, width, height} : ToTwips(fitted, dpi_, dpi_), fitted,
             dpi_};
  MoveWindow(window_, fitted.left, fitted.top, fitted.right - fitted.left, fitted.bottom - fitted.top, TRUE);
}

WindowRect Win32ProgramWindow::AsTwips(const RECT& rect) const {
  if (placed_.dpi == dpi_ && EqualRect(&rect, &placed_.pixels)) return placed_.twips;
  return ToTwips(rect, dpi_, dpi_);
}

WindowRect Win32ProgramWindow::MainWindowRect() {
  RECT rect = {};
  if (window_ == nullptr || !GetWindowRect(window_, &rect)) return {};
  return AsTwips(rect);
}

WindowRect Win32ProgramWindow::MainWindowNormalRect() {
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  if (window_ == nullptr || !GetWindowPlacement(window_, &placement)) return MainWindowRect();
  RECT rect = placement.rcNormalPosition;
  // The monitor of a minimised window is the one of its normal rectangle.
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoA(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor)) {
    rect = WorkspaceToScreen(rect, monitor);
  }
  return AsTwips(rect);
}

WindowState Win32ProgramWindow::MainWindowState() {
  if (window_ == nullptr) return WindowState::kNormal;
  if (IsIconic(window_)) return WindowState::kMinimized;
  if (IsZoomed(window_)) return WindowState::kMaximized;
  return WindowState::kNormal;
}

float Win32ProgramWindow::ScreenHeightTwips() { return PixelsToTwips(GetSystemMetrics(SM_CYSCREEN), dpi_); }

ScreenLayout Win32ProgramWindow::Screens() {
  ScreenLayout layout;
  std::vector<RECT> monitors;
  if (!EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors))) return layout;
  for (const RECT& monitor : monitors) layout.screens.push_back(ToTwips(monitor, dpi_, dpi_));
  RECT work = {};
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  layout.primaryWorkArea = ToTwips(work, dpi_, dpi_);
  return layout;
}

void Win32ProgramWindow::MoveLogBox(float left, float top, float width, float height) {
  if (logBox_ == nullptr) return;
  int widthPixels = TwipsToPixels(width, dpi_), heightPixels = TwipsToPixels(height, dpi_);
  MoveWindow(logBox_, TwipsToPixels(left, dpi_), TwipsToPixels(top, dpi_), widthPixels > 0 ? widthPixels : 0,
             heightPixels > 0 ? heightPixels : 0, TRUE);
}

void Win32ProgramWindow::SetLogFont() {
  if (logBox_ == nullptr) return;
  // The system's GUI font, made at the system's DPI, scaled to the window's.
  LOGFONTW font = {};
  if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font)) return;
  font.lfHeight = MulDiv(font.lfHeight, dpi_, ScreenDpiY());
  HFONT made = CreateFontIndirectW(&font);
  if (made == nullptr) return;
  SendMessageW(logBox_, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
  if (logFont_ != nullptr) DeleteObject(logFont_);
  logFont_ = made;
}

void Win32ProgramWindow::LogBoxMenu(HWND box, LPARAM position) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  DWORD start = 0, end = 0;
  PutPendingLogIntoBox();  // Copy, Select all and Clear act on every line the log has
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  AppendMenuW(menu, MF_STRING | (start == end ? MF_GRAYED : 0), kLogCopy, L"&Copy");
  AppendMenuW(menu, MF_STRING, kLogSelectAll, L"Select &all");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kLogClear, L"C&lear");
  POINT at = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  if (position == -1) {  // from the keyboard (Shift+F10, the menu key): at the box's corner
    at = {0, 0};
    ClientToScreen(box, &at);
  }
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, box, nullptr));
  DestroyMenu(menu);
  switch (command) {
    case kLogCopy: SendMessageW(box, WM_COPY, 0, 0); break;
    case kLogSelectAll: SendMessageW(box, EM_SETSEL, 0, -1); break;
    // The messages shown, not what any file holds.
    case kLogClear: SetWindowTextW(box, L""); break;
    default: break;
  }
}

Text Win32ProgramWindow::LogText() {
  if (logBox_ == nullptr) return {};
  Text text;
  const int length = GetWindowTextLengthW(logBox_);
  if (length > 0) {
    text.assign(static_cast<size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(logBox_, reinterpret_cast<wchar_t*>(text.data()), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  }
  return text + pendingLog_;
}

void Win32ProgramWindow::SetLogText(const Text& text) {
  if (logBox_ == nullptr) return;
  pendingLog_.clear();  // replaced with the rest
  SetWindowTextW(logBox_, Wide(text));
}

void Win32ProgramWindow::AppendToLog(const Text& text) {
  if (logBox_ == nullptr) return;
  // The box takes the line at the next message pass, not now: an append to a shown EDIT box redraws
  // its scroll bar at once, twice (10 to 20 ms under Wine), and the press that wrote the line would
  // post its key only after that. Lines written meanwhile go in together, in their order.
  pendingLog_ += text;
  if (!appendPosted_) appendPosted_ = PostMessageW(window_, kLogAppendMessage, 0, 0) != FALSE;
  if (!appendPosted_) PutPendingLogIntoBox();  // a full message queue: at once, as it was
}

void Win32ProgramWindow::PutPendingLogIntoBox() {
  appendPosted_ = false;
  if (logBox_ == nullptr || pendingLog_.empty()) return;
  // Caret to the end, nothing selected, then the selection replaced: the text lands at the end
  // wherever the user had put the caret, and the box scrolls to it.
  const LRESULT end = GetWindowTextLengthW(logBox_);
  SendMessageW(logBox_, EM_SETSEL, static_cast<WPARAM>(end), end);
  const Text text = std::move(pendingLog_);
  pendingLog_.clear();
  SendMessageW(logBox_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Wide(text)));
}

void Win32ProgramWindow::MessageBox(const Text& text, const Text& title, BoxKind kind) {
  const UINT icon = kind == BoxKind::kError     ? MB_ICONERROR
                    : kind == BoxKind::kWarning ? MB_ICONWARNING
                                                : MB_ICONINFORMATION;
  MessageBoxW(window_, Wide(text), Wide(title), MB_OK | icon);
}

void Win32ProgramWindow::AddWindowMenuItems(const std::vector<MenuItem>& items) {
  HMENU menu = window_ != nullptr ? GetSystemMenu(window_, FALSE) : nullptr;
  if (menu == nullptr) return;
  bool separated = false;
  for (const MenuItem& item : items) {
    if (item.id == 0 || (item.id & ~kMenuIdMask) != 0 || item.id >= kMenuIdLimit) continue;
    if (!separated) separated = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) != FALSE;
    if (AppendMenuW(menu, MF_STRING, item.id, Wide(item.text))) menuIds_.push_back(item.id);
  }
}

bool Win32ProgramWindow::AskText(const Text& title, const Text& prompt, Text& answer) {
  return AskTextInDialog(window_, title, prompt, answer);
}

void Win32ProgramWindow::CloseMainWindow() {
  if (window_ == nullptr) return;
  exiting_ = true;
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32ProgramWindow::HideMainWindow() {
  if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
}

void Win32ProgramWindow::BringMainWindowToFront() {
  if (window_ == nullptr) return;
  ShowMainWindow();
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
}

bool Win32ProgramWindow::MainWindowShown() { return window_ != nullptr && IsWindowVisible(window_); }

Text Win32ProgramWindow::ShowTrayIcon(const Text& tip, const std::vector<MenuItem>& items) {
  if (window_ == nullptr) return u"the window is gone";
  trayWanted_ = true;
  trayTip_ = tip;
  trayItems_ = items;
  if (AddTrayIcon()) return {};
  return u"the taskbar has no notification area that answers";
}

bool Win32ProgramWindow::AddTrayIcon() {
  if (trayIcon_ == nullptr) {
    // irdesk.exe's own icon (resource 1) at the size of a small icon; a program without it, the
    // system's.
    trayIcon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                              GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    if (trayIcon_ == nullptr) trayIcon_ = LoadIcon(nullptr, IDI_APPLICATION);
  }
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = trayIcon_;
  const size_t length = std::min(trayTip_.size(), std::size(data.szTip) - 1);
  std::copy_n(trayTip_.begin(), length, data.szTip);
  if (trayAdded_) return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  // A notice of a new taskbar that kept its icons: the icon is there already.
  trayAdded_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
  return trayAdded_;
}

void Win32ProgramWindow::RemoveTrayIcon() {
  trayWanted_ = false;
  if (!trayAdded_ || window_ == nullptr) return;
  NOTIFYICONDATAW data = {};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kTrayIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  trayAdded_ = false;
}

// The documented pattern: the window at the front first, so that the menu closes when the user
// clicks elsewhere, and a message after it, so that a second click opens it again.
void Win32ProgramWindow::TrayMenu() {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (size_t i = 0; i < trayItems_.size(); ++i) {
    if (i > 0 && i + 1 == trayItems_.size()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, trayItems_[i].id, Wide(trayItems_[i].text));
  }
  POINT cursor = {};
  GetCursorPos(&cursor);
  SetForegroundWindow(window_);
  const UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr));
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (command != 0 && eventsEnabled_ && events_.command) events_.command(command);
}

}  // namespace irdesk::win32
