#include "platform/win32/screen_geometry.h"

#include <algorithm>
#include <cmath>

namespace irdesk::win32 {
namespace {

constexpr float kTwipsPerInch = 1440.0f;

int ScreenDpi(int index) {
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, index) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// The calls of newer Windows versions, which older ones (and older Wine) lack.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleA("user32.dll");
  return user32 != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)))
                           : nullptr;
}

// One edge range [low, high) moved into [workLow, workHigh), its length cut to the range's.
void FitRange(LONG& low, LONG& high, LONG workLow, LONG workHigh) {
  const LONG length = std::min(high - low, workHigh - workLow);
  low = std::clamp(low, workLow, workHigh - length);
  high = low + length;
}

}  // namespace

int TwipsToPixels(float twips, int dotsPerInch) {
  return static_cast<int>(std::lround(twips * static_cast<float>(dotsPerInch) / kTwipsPerInch));
}

float PixelsToTwips(int pixels, int dotsPerInch) {
  return static_cast<float>(pixels) * kTwipsPerInch / static_cast<float>(dotsPerInch);
}

WindowRect ToTwips(const RECT& rect, int dpiX, int dpiY) {
  return {PixelsToTwips(rect.left, dpiX), PixelsToTwips(rect.top, dpiY), PixelsToTwips(rect.right - rect.left, dpiX),
          PixelsToTwips(rect.bottom - rect.top, dpiY)};
}

int ScreenDpiX() { return ScreenDpi(LOGPIXELSX); }
int ScreenDpiY() { return ScreenDpi(LOGPIXELSY); }

void DeclareDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 and _PER_MONITOR_AWARE, which mingw's headers may
  // not name.
  static const bool declared = [] {
    if (auto setContext = User32Function<SetContext>("SetProcessDpiAwarenessContext")) {
      if (setContext(reinterpret_cast<HANDLE>(-4)) || setContext(reinterpret_cast<HANDLE>(-3))) return true;
      // Refused also when the manifest has declared it already: the process is aware then.
      if (GetLastError() == ERROR_ACCESS_DENIED) return true;
    }
    return SetProcessDPIAware() != FALSE;
  }();
  (void)declared;
}

int WindowDpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const GetDpi getDpiForWindow = User32Function<GetDpi>("GetDpiForWindow");
  const UINT dpi = getDpiForWindow != nullptr && window != nullptr ? getDpiForWindow(window) : 0;
  return dpi > 0 ? static_cast<int>(dpi) : ScreenDpiY();
}

RECT FrameForClient(int clientWidth, int clientHeight, DWORD style, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const AdjustForDpi adjustForDpi = User32Function<AdjustForDpi>("AdjustWindowRectExForDpi");
  RECT frame = {0, 0, clientWidth, clientHeight};
  if (adjustForDpi == nullptr || !adjustForDpi(&frame, style, FALSE, 0, static_cast<UINT>(dpi))) {
    AdjustWindowRectEx(&frame, style, FALSE, 0);
  }
  return frame;
}

RECT FitIntoWorkArea(const RECT& rect) {
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &monitor)) return rect;
  RECT fitted = rect;
  FitRange(fitted.left, fitted.right, monitor.rcWork.left, monitor.rcWork.right);
  FitRange(fitted.top, fitted.bottom, monitor.rcWork.top, monitor.rcWork.bottom);
  return fitted;
}

RECT WorkspaceToScreen(const RECT& workspace, const MONITORINFO& monitor) {
  RECT screen = workspace;
  OffsetRect(&screen, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
  return screen;
}

}  // namespace irdesk::win32
