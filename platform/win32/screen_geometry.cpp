#include "platform/win32/screen_geometry.h"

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

RECT WorkspaceToScreen(const RECT& workspace, const MONITORINFO& monitor) {
  RECT screen = workspace;
  OffsetRect(&screen, monitor.rcWork.left - monitor.rcMonitor.left, monitor.rcWork.top - monitor.rcMonitor.top);
  return screen;
}

}  // namespace irdesk::win32
